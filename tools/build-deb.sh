#!/bin/sh
# Builds the Debian package with dpkg-buildpackage from a copy of the source
# tree, so that nothing is written into the tree itself or beside it.
#   build-deb.sh [--check] SOURCE_DIR OUT_DIR
# OUT_DIR then holds zentrovia_VERSION_ARCH.deb (with the .buildinfo, .changes
# and debug-symbol package; earlier ones are removed first); the copy of the
# tree is made in OUT_DIR and removed again. OUT_DIR may be inside the tree
# only in a folder that git ignores, such as build-package/.
# The tests are skipped (nocheck: `make test` runs them) unless --check is
# given: then they are built and run inside the package build, as on a
# builder with tests enabled, which also proves Build-Depends complete for
# them. JOBS sets the parallel build jobs (default: the number of processors).
set -eu
check=false
if [ "${1:-}" = --check ]; then
  check=true
  shift
fi
if [ $# -ne 2 ]; then
  echo "usage: $0 [--check] SOURCE_DIR OUT_DIR" >&2
  exit 2
fi
source_dir=$(cd "$1" && pwd)
mkdir -p "$2"
out_dir=$(cd "$2" && pwd)
in_git=false
if git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null | grep -qxF "$source_dir"; then
  in_git=true
fi
case "$source_dir/" in
  "$out_dir"/*) echo "$0: OUT_DIR must not hold the source tree" >&2; exit 2 ;;
esac
case "$out_dir" in
  "$source_dir"/*)
    if ! $in_git || ! git -C "$source_dir" check-ignore -q "$out_dir"; then
      echo "$0: OUT_DIR inside the source tree must be a folder that git ignores" >&2
      exit 2
    fi ;;
esac
version=$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)
tree=$out_dir/zentrovia-$version

rm -rf "$tree" "$out_dir"/zentrovia_* "$out_dir"/zentrovia-dbgsym_*
mkdir "$tree"
# In a git checkout: the files git knows of or would add (what a commit would
# hold, without build folders); elsewhere: everything but the build folders.
if $in_git; then
  git -C "$source_dir" ls-files -z --cached --others --exclude-standard |
    tar -C "$source_dir" --null --files-from=- --ignore-failed-read -cf - |
    tar -C "$tree" -xf -
else
  tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$tree" -xf -
fi

cd "$tree"
if $check; then
  DEB_BUILD_OPTIONS="parallel=${JOBS:-$(nproc)}" dpkg-buildpackage -us -uc -b
else
  DEB_BUILD_OPTIONS="nocheck parallel=${JOBS:-$(nproc)}" DEB_BUILD_PROFILES=nocheck \
    dpkg-buildpackage -us -uc -b
fi
cd "$out_dir"
rm -rf "$tree"
ls -l "$out_dir"
