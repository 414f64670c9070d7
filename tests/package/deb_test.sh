#!/bin/sh
# The Debian package from end to end: builds it from a copy of the tree with
# its tests run inside the package build (as on a builder with tests enabled:
# a missing build dependency fails there), checks it with lintian, installs it with apt-get, runs both installed
# programs, purges it and checks that no file of it is left. Needs root;
# skipped (exit 77) without. Refuses to run when zentrovia is installed
# already, since it would remove it.
#   deb_test.sh SOURCE_DIR WORK_DIR VERSION RENDER CLOSE_TOOL SMOKE_TEST FILE_LIST
# RENDER is the build tree's zentrovia-render, whose picture the installed one
# must match to the byte; CLOSE_TOOL and SMOKE_TEST start and close the window
# under Xvfb; FILE_LIST lists the installed files relative to /usr.
set -u
source_dir=$1
work_dir=$2
version=$3
built_render=$4
close_tool=$5
smoke_test=$6
file_list=$7

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: installing a package needs root"
  exit 77
fi
if dpkg-query -W -f='${Status}\n' zentrovia 2>/dev/null | grep -q ' installed$'; then
  echo "FAIL: zentrovia is installed already; remove it first (apt-get purge zentrovia)"
  exit 1
fi

faults=0
fault() {
  echo "FAIL: $*"
  faults=$((faults + 1))
}
step() {
  echo "== $* ($(date +%T))"
}
# apt-get waits for a lock held by another apt-get or dpkg rather than failing.
apt_get() {
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 -y "$@"
}
installed=false
cleanup() {
  if $installed; then apt_get purge zentrovia >/dev/null; fi
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

step "building the package and running its tests there"
started=$(date +%s)
JOBS=${JOBS:-2} "$source_dir/tools/build-deb.sh" --check "$source_dir" "$work_dir" >"$work_dir.log" 2>&1 || {
  tail -n 60 "$work_dir.log"
  echo "FAIL: the package build failed; its log: $work_dir.log"
  exit 1
}
echo "built in $(($(date +%s) - started)) s; log: $work_dir.log"
grep -E '^100% tests passed, 0 tests failed out of [1-9]' "$work_dir.log" ||
  fault "the package build ran no tests (or not all passed); its log: $work_dir.log"
arch=$(dpkg --print-architecture)
deb=$work_dir/zentrovia_${version}_$arch.deb
[ -f "$deb" ] || { ls -l "$work_dir"; echo "FAIL: no $deb"; exit 1; }
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fault "package version $(dpkg-deb -f "$deb" Version), not $version"

step "package contents"
# debhelper compresses the manual pages and adds the copyright and changelog.
expected=$( (grep -v '^#' "$file_list" | sed 's|^|/usr/|; s|/man/\(.*\)\.1$|/man/\1.1.gz|'
  echo /usr/share/doc/zentrovia/changelog.gz
  echo /usr/share/doc/zentrovia/copyright) | sort)
contents=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\./|/|' | grep -v '/$' | sort)
[ "$contents" = "$expected" ] || fault "package files:
$contents
expected:
$expected"
dpkg-deb -c "$deb"

step "lintian"
lintian --fail-on error,warning "$deb" || fault "lintian found errors or warnings"

step "apt-get install ./$(basename "$deb")"
installed=true
(cd "$work_dir" && apt_get install "./$(basename "$deb")") >"$work_dir/install.log" 2>&1 || {
  cat "$work_dir/install.log"
  fault "apt-get install failed"
  exit 1
}
package_files=$(dpkg-query -L zentrovia | while read -r f; do [ -d "$f" ] || echo "$f"; done)

step "installed zentrovia-render"
out=$(/usr/bin/zentrovia-render --version 2>&1)
[ "$out" = "zentrovia-render $version" ] || fault "zentrovia-render --version printed '$out'"
# A small picture of each page, identical to the build tree's renderer's.
for page in mandelbrot julia dragon; do
  /usr/bin/zentrovia-render $page --size 48x40 --out "$work_dir/installed-$page.png" ||
    fault "installed zentrovia-render $page failed"
  "$built_render" $page --size 48x40 --out "$work_dir/built-$page.png" ||
    fault "built zentrovia-render $page failed"
  cmp "$work_dir/installed-$page.png" "$work_dir/built-$page.png" ||
    fault "the installed renderer draws another $page picture than the built one"
done
man -w zentrovia-render >/dev/null && man -w zentrovia >/dev/null || fault "man finds no installed page"

step "installed zentrovia under Xvfb"
"$smoke_test" /usr/bin/zentrovia "$close_tool" || fault "the installed window program failed"

step "apt-get purge zentrovia"
apt_get purge zentrovia >"$work_dir/purge.log" 2>&1 || { cat "$work_dir/purge.log"; fault "apt-get purge failed"; }
installed=false
status=$(dpkg-query -W -f='${Status}' zentrovia 2>/dev/null)
case $status in
  "" | "unknown ok not-installed" | "purge ok not-installed") ;;
  *) fault "after the purge, dpkg says: $status" ;;
esac
left=0
for f in $package_files; do
  if [ -e "$f" ] || [ -L "$f" ]; then fault "left after the purge: $f"; left=$((left + 1)); fi
done
echo "$(printf '%s\n' $package_files | wc -l) files installed, $left left after the purge"

rm -rf "$work_dir"/*.png
[ "$faults" -eq 0 ] || exit 1
echo "package test passed in $(($(date +%s) - started)) s"
