#!/bin/sh
# The project's version is set once, in CMake's project(); the newest entry of
# debian/changelog must name the same version and the same release date.
#   version_records.sh CHANGELOG VERSION RELEASE_DATE
set -u
changelog=$1
version=$2
date=$3
faults=0
entry_version=$(dpkg-parsechangelog -l "$changelog" -S Version) || exit 1
entry_date=$(date -u -d "$(dpkg-parsechangelog -l "$changelog" -S Date)" +%F) || exit 1
if [ "$entry_version" != "$version" ]; then
  echo "FAIL: $changelog names version $entry_version, the project is $version"
  faults=1
fi
if [ "$entry_date" != "$date" ]; then
  echo "FAIL: $changelog is dated $entry_date, the project's release date is $date"
  faults=1
fi
[ "$faults" -eq 0 ] || exit 1
echo "version $version of $date in CMake and $changelog"
