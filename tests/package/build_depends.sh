#!/bin/sh
# The Makefile's PACKAGES (what `make test` installs) and debian/control's
# Build-Depends name the same packages, so that a package build with its
# tests on a clean builder has what `make test` has. Left out of
# Build-Depends: what build-essential brings (g++, make, dpkg-dev).
#   build_depends.sh MAKEFILE CONTROL
set -u
makefile=$1
control=$2

# PACKAGES := a b \ (continued lines) up to the first line without a backslash.
packages=$(sed -n '/^PACKAGES[[:space:]]*:=/,/[^\\]$/p' "$makefile" |
  sed 's/^PACKAGES[[:space:]]*:=//; s/\\$//' | tr -s ' \t' '\n\n' | grep -v '^$' |
  grep -vxE 'g\+\+|make|dpkg-dev' | sort -u)
# Build-Depends: a (>= 1), b <!nocheck>, ... up to the next field.
depends=$(sed -n '/^Build-Depends:/,/^[^[:space:]]/p' "$control" | grep -v '^[A-Z][^:]*:' ;
  sed -n 's/^Build-Depends://p' "$control")
depends=$(printf '%s\n' "$depends" | tr ',' '\n' | sed 's/([^)]*)//g; s/<[^>]*>//g' |
  tr -d ' \t' | grep -v '^$' | grep -vx 'debhelper-compat' | sort -u)

[ -n "$packages" ] || { echo "FAIL: no PACKAGES in $makefile"; exit 1; }
[ -n "$depends" ] || { echo "FAIL: no Build-Depends in $control"; exit 1; }
status=0
missing=$(printf '%s\n' "$packages" | grep -vxF "$depends")
[ -z "$missing" ] || { echo "FAIL: in PACKAGES, not in Build-Depends:" $missing; status=1; }
extra=$(printf '%s\n' "$depends" | grep -vxF "$packages")
[ -z "$extra" ] || { echo "FAIL: in Build-Depends, not in PACKAGES:" $extra; status=1; }
[ $status -ne 0 ] || echo "PACKAGES and Build-Depends agree:" $packages
exit $status
