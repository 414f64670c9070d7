#!/bin/bash
# The bash completion of zentrovia-render: what it offers for a table of
# command lines, as bash would call it (COMP_WORDS split at '=' and ':' as
# bash splits them), and that its pages, fields and options are those that
# `zentrovia-render --help` lists.
#   completion_test.sh SCRIPT RENDER
set -u
script=$(realpath "$1")
render=$(realpath "$2")
faults=0
fault() {
  echo "FAIL: $*"
  faults=$((faults + 1))
}

. /usr/share/bash-completion/bash_completion || { echo "FAIL: no bash-completion"; exit 1; }
. "$script" || { echo "FAIL: cannot source $script"; exit 1; }
complete -p zentrovia-render >/dev/null || fault "$script registers no completion"
compopt() { :; } # only works while bash itself completes

# Sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT for LINE, the cursor
# at its end.
set_words() {
  local line=$1 part parts
  COMP_WORDS=()
  read -ra parts <<<"$line"
  for part in "${parts[@]}"; do
    while [[ -n $part && ($part =~ ^([=:]+)(.*)$ || $part =~ ^([^=:]+)(.*)$) ]]; do
      COMP_WORDS+=("${BASH_REMATCH[1]}")
      part=${BASH_REMATCH[2]}
    done
  done
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir frames
touch a.png B.PNG notes.txt

# LINE | what is offered, sorted
table='
zentrovia-render |dragon julia mandelbrot
zentrovia-render ma|mandelbrot
zentrovia-render mandelbrot |X0= X1= Y0= Y1= adderEd=
zentrovia-render julia J|Jaddered=
zentrovia-render dragon --size 40x30 |Daddered= Pd= Qd=
zentrovia-render --out x.png --quiet julia |Jaddered= N= P= Q=
zentrovia-render mandelbrot X0=-0.|
zentrovia-render mandelbrot X0=|
zentrovia-render mandelbrot --frames 6 --to |X0= X1= Y0= Y1= adderEd=
zentrovia-render mandelbrot --frames 6 --to X0=-0.746 X|X0= X1=
zentrovia-render mandelbrot --frames 6 --to=X|X0= X1=
zentrovia-render dragon -- |Daddered= Pd= Qd=
zentrovia-render -- -|
zentrovia-render nosuchpage |
zentrovia-render --from a.png |Daddered= Jaddered= N= P= Pd= Q= Qd= X0= X1= Y0= Y1= adderEd=
zentrovia-render --from a.png julia |Jaddered= N= P= Q=
zentrovia-render --from=a.png dragon --to |Daddered= Pd= Qd=
zentrovia-render --from |B.PNG a.png frames
zentrovia-render --from=a|a.png
zentrovia-render julia --out |B.PNG a.png frames notes.txt
zentrovia-render julia --out=n|notes.txt
zentrovia-render julia --threads |
zentrovia-render julia --size |
zentrovia-render --th|--threads
zentrovia-render mandelbrot --f|--first --frames --from
zentrovia-render julia --stats=|
zentrovia-render julia --|--first --frames --from --help --last --out --overwrite --params --part --progress --quiet --rgba --scalar --size --stats --threads --to --version
zentrovia-render julia --part |
zentrovia-render mandelbrot --d|--deep
zentrovia-render dragon --d|
zentrovia-render julia --part 0/4 --|--first --frames --from --help --last --out --overwrite --params --part --progress --quiet --rgba --scalar --size --stats --threads --to --version
zentrovia-render join --out |B.PNG a.png frames notes.txt
zentrovia-render join --out j.png a|a.png
zentrovia-render join --|--out
'
while IFS='|' read -r line expected; do
  [[ -n $line ]] || continue
  set_words "$line"
  COMPREPLY=()
  _zentrovia_render zentrovia-render "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | LC_ALL=C sort | paste -sd' ')
  [[ $got == "$expected" ]] || fault "'$line': offered '$got', expected '$expected'"
done <<<"$table"

# The script's lists against --help: the options it names, and each page line
# "  PAGE  (WxH)  FIELD=PRESET ...".
help=$("$render" --help) || fault "$render --help failed"
options=$(printf '%s\n' "$help" | grep -oE -- '--[a-z]+' | LC_ALL=C sort -u | paste -sd' ')
script_options=$(printf '%s\n' $_zentrovia_render_options | LC_ALL=C sort | paste -sd' ')
[[ $options == "$script_options" ]] || fault "options: --help lists '$options', the script '$script_options'"
pages=""
while read -r page size fields; do
  pages="$pages $page"
  fields=$(printf '%s\n' $fields | sed 's/=.*//' | paste -sd' ')
  [[ $(_zentrovia_render_fields "$page") == "$fields" ]] ||
    fault "fields of $page: --help lists '$fields', the script '$(_zentrovia_render_fields "$page")'"
done < <(printf '%s\n' "$help" | grep -E '^  [a-z]+  +\([0-9]+x[0-9]+\)')
[[ ${pages# } == "$_zentrovia_render_pages" ]] ||
  fault "pages: --help lists '${pages# }', the script '$_zentrovia_render_pages'"

[ "$faults" -eq 0 ] || exit 1
echo "completion: ok"
