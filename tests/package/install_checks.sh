#!/bin/sh
# Checks of what `cmake --install` puts under a prefix, which is also what the
# Debian package installs under /usr.
#   install_checks.sh files PREFIX LIST    exactly the files of LIST, icons of their sizes
#   install_checks.sh man PREFIX RENDER    manual pages: no warnings from man; the
#                                          renderer's page names every option, page and
#                                          field that RENDER --help lists
#   install_checks.sh desktop PREFIX       desktop-file-validate: no error or warning
#   install_checks.sh appstream PREFIX     appstreamcli validate and validate-tree pass
# Prints each fault and exits 1 if there was one.
set -u
check=$1
prefix=$2
faults=0
fault() {
  echo "FAIL: $*"
  faults=$((faults + 1))
}

# Width and height of a PNG file from its IHDR chunk, as WxH.
png_size() {
  od -An -tu1 -j16 -N8 "$1" |
    awk '{ printf "%dx%d", (($1*256+$2)*256+$3)*256+$4, (($5*256+$6)*256+$7)*256+$8 }'
}

case $check in
files)
  expected=$(grep -v '^#' "$3" | sort)
  actual=$(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort)
  if [ "$actual" != "$expected" ]; then
    fault "installed files differ from $3 (- expected, + installed):"
    printf '%s\n' "$expected" >"$prefix.expected"
    printf '%s\n' "$actual" | diff -u "$prefix.expected" - | tail -n +3
    rm -f "$prefix.expected"
  fi
  for icon in "$prefix"/share/icons/hicolor/*/apps/zentrovia.png; do
    dir=$(basename "$(dirname "$(dirname "$icon")")")
    size=$(png_size "$icon")
    [ "$size" = "$dir" ] || fault "$icon is $size, not $dir"
  done
  for program in zentrovia zentrovia-render; do
    [ -x "$prefix/bin/$program" ] || fault "bin/$program is not executable"
  done
  ;;
man)
  render=$3
  for page in "$prefix"/share/man/man1/*.1; do
    warnings=$(MANWIDTH=80 man --warnings -l -E UTF-8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fault "man warns about $page: $warnings"
    lines=$(MANWIDTH=80 man -l -E UTF-8 "$page" 2>/dev/null | wc -l)
    [ "$lines" -gt 20 ] || fault "$page renders to $lines lines"
  done
  # Options, pages and field names as --help lists them: "--name", the first
  # word of each page line, and NAME of each "NAME=preset" on the page lines.
  help=$("$render" --help) || fault "$render --help failed"
  text=$(MANWIDTH=200 man -l -E UTF-8 "$prefix/share/man/man1/zentrovia-render.1" 2>/dev/null)
  words=$(printf '%s\n' "$help" | grep -oE -- '--[a-z]+' | sort -u)
  words="$words $(printf '%s\n' "$help" | sed -n 's/^  \([a-z]*\)  *(\([0-9]*x[0-9]*\)).*/\1 \2/p')"
  words="$words $(printf '%s\n' "$help" | grep -E '^  [a-z]+  +\([0-9]+x[0-9]+\)' |
    grep -oE ' [A-Za-z0-9]+=' | tr -d ' =' | sort -u)"
  [ "$(printf '%s\n' $words | wc -l)" -ge 15 ] || fault "found only these in --help: $words"
  for word in $words; do
    printf '%s\n' "$text" | grep -qwF -- "$word" ||
      fault "zentrovia-render(1) does not mention $word, which --help lists"
  done
  ;;
desktop)
  entry=$prefix/share/applications/zentrovia.desktop
  report=$(desktop-file-validate "$entry" 2>&1) || fault "desktop-file-validate failed"
  # Hints are advice; errors and warnings are faults.
  printf '%s\n' "$report" | grep -E ': (error|warning):' && fault "desktop-file-validate: $entry"
  for key in Exec=zentrovia Icon=zentrovia; do
    grep -qx "$key" "$entry" || fault "$entry lacks $key"
  done
  ;;
appstream)
  metainfo=$prefix/share/metainfo/org.zentrovia.zentrovia.metainfo.xml
  appstreamcli validate --no-net "$metainfo" || fault "appstreamcli validate: $metainfo"
  # The whole tree: the metadata, the desktop entry it launches and the icons.
  appstreamcli validate-tree --no-net "$prefix/.." || fault "appstreamcli validate-tree"
  ;;
*)
  echo "usage: $0 files|man|desktop|appstream PREFIX [ARG]" >&2
  exit 2
  ;;
esac
[ "$faults" -eq 0 ] || exit 1
echo "$check: ok"
