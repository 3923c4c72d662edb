#!/bin/sh
# Checks the Debian package as a user meets it: lintian passes it, it carries the one version,
# the README installs it by its name, and unpacked into a folder of its own (dpkg-deb -x) its
# ddxhost finds every effect of the build's list by short name with its help page, lilv finds
# its two LV2 plug-ins of each, and its ddxhost renders the demo exactly as the tested build
# does.
#
#   usage: check_deb.sh PACKAGE.deb VERSION README.md RELEASE_BUILD_DIR
# Prints one line per check and a closing "N passed, M failed"; exits 1 when any failed.
set -u
deb=$1 version=$2 readme=$3 build=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
passed=0 failed=0

# check NAME COMMAND...: runs the command, its output kept for a failure.
check() {
  title=$1
  shift
  if "$@" >"$work/log" 2>&1; then
    passed=$((passed + 1))
    echo "ok $title"
  else
    failed=$((failed + 1))
    echo "FAILED $title"
    sed 's/^/  /' "$work/log"
  fi
}

lintian_clean() {
  lintian --fail-on error,warning --suppress-tags-from-file "$here/lintian-accepted-tags" "$deb"
}

control_version() {
  got=$(dpkg-deb -f "$deb" Version)
  case $got in "$version"-[0-9]*) ;; *) echo "package version $got, not $version-N"; return 1 ;; esac
  test "$(basename "$deb")" = "$(dpkg-deb -f "$deb" Package)_${got}_$(dpkg-deb -f "$deb" Architecture).deb"
}

readme_installs_it() {
  grep -F "apt install ./build/$(basename "$deb")" "$readme" ||
    { echo "README.md has no line 'apt install ./build/$(basename "$deb")'"; return 1; }
}

unpack() {
  dpkg-deb -x "$deb" "$root" && test -x "$root/usr/bin/ddxhost"
}

host_version() {
  out=$("$root/usr/bin/ddxhost" --version) || return 1
  test "$out" = "ddxhost $version" || { echo "ddxhost --version printed '$out'"; return 1; }
}

# The build's list of effects, one a line, its fields separated by tabs (the short name third).
list=$build/generated/effects.txt
count=$(wc -l <"$list")

info_finds_every_effect() {
  test "$count" -gt 0 || { echo "$list lists no effect"; return 1; }
  for name in $(cut -f3 "$list"); do
    out=$("$root/usr/bin/ddxhost" info "$name") || return 1
    page=$(echo "$out" | sed -n 's/^Help page: *//p')
    case $page in "$root/usr/share/doc/"*/help/*.htm) ;; *) echo "$name: help page '$page'"; return 1 ;; esac
    test -s "$page" || { echo "$name: $page is missing"; return 1; }
  done
}

lv2_finds_every_plugin() {
  dir=$(echo "$root"/usr/lib/*/lv2)
  test -d "$dir" || { echo "no /usr/lib/<multiarch>/lv2 in the package"; return 1; }
  uris=$(LV2_PATH=$dir lv2ls) || return 1
  echo "$uris"
  test "$(echo "$uris" | grep -c '^urn:ddx-effects:')" -eq $((2 * count))
  minor=$(echo "$version" | cut -d. -f2) micro=$(echo "$version" | cut -d. -f3)
  for manifest in "$dir"/*.lv2/manifest.ttl; do
    grep -q "lv2:minorVersion $minor ;" "$manifest" && grep -q "lv2:microVersion $micro ;" "$manifest" ||
      { echo "$manifest does not carry version $version"; return 1; }
  done
}

docs_in_place() {
  doc=$root/usr/share/doc/$(dpkg-deb -f "$deb" Package)
  for f in copyright changelog.Debian.gz README.md; do
    test -s "$doc/$f" || { echo "no $doc/$f"; return 1; }
  done
  grep -q '^License: Expat' "$doc/copyright" || { echo "copyright names no licence"; return 1; }
  zcat "$doc/changelog.Debian.gz" | head -n 1 | grep -F "($(dpkg-deb -f "$deb" Version))"
  test "$(ls "$doc"/help/*.htm | wc -l)" -eq "$count"
  test -s "$root/usr/share/man/man1/ddxhost.1.gz"
}

renders_as_tested() {
  "$root/usr/bin/ddxhost" demo --out "$work/packaged" >/dev/null &&
    "$build/bin/ddxhost" demo --out "$work/tested" >/dev/null || return 1
  for f in "$work"/tested/*; do
    same_but_peak_time "$f" "$work/packaged/${f##*/}" || return 1
  done
}

# same_but_peak_time A B: the two files are equal byte for byte, except for the time stamp a
# float WAV's PEAK chunk holds (its 4 bytes after the chunk's size and version), which records
# when the file was written.
same_but_peak_time() {
  peak=$(grep -obUa PEAK "$1" | head -n 1 | cut -d: -f1)
  differing=$(cmp -l "$1" "$2" | awk '{ print $1 }')
  test "$(wc -c <"$1")" -eq "$(wc -c <"$2")" || { echo "$1 and $2 differ in length"; return 1; }
  for at in $differing; do
    # cmp counts from 1; the stamp is bytes 12 to 15 of the chunk, counted from 0.
    if [ -z "$peak" ] || [ "$at" -le $((peak + 12)) ] || [ "$at" -gt $((peak + 16)) ]; then
      echo "$1 and $2 differ at byte $at"
      return 1
    fi
  done
}

check "lintian reports no error or warning beyond the accepted ones" lintian_clean
check "the package carries version $version" control_version
check "the README installs the package by its file name" readme_installs_it
if check "dpkg-deb -x unpacks it" unpack; then
  check "the unpacked ddxhost --version prints $version" host_version
  check "the unpacked ddxhost info finds every effect and its help page" info_finds_every_effect
  check "lv2ls finds the ten plug-ins of the unpacked bundles" lv2_finds_every_plugin
  check "the documentation, licence, changelog and manual page are in place" docs_in_place
  check "the unpacked ddxhost renders the demo byte for byte as the tested build, but for the time it was written" renders_as_tested
fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
