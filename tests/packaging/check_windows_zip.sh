#!/bin/sh
# Checks the Windows zip as a Windows user meets it: one folder named for the version with the
# DLL of every effect of the build's list, each beside its help page, the readme, the licence
# and the changelog and nothing else; text with Windows line ends; DLLs without debugging information whose version resource,
# read through the Windows API under Wine, carries the version.
#
#   usage: check_windows_zip.sh ZIP VERSION HELP_DIR SOURCE_DIR VERSION_INFO_EXE WINEPREFIX LIST
# LIST is the build's list of effects (generated/effects.txt of the Linux build).
# The README in SOURCE_DIR must name the zip as make windows-package writes it.
# Prints one line per check and a closing "N passed, M failed"; exits 1 when any failed.
set -u
zip=$1 version=$2 help=$3 source=$4 version_info=$5 prefix=$6 list=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=ddx-effects-$version-win32
dir=$work/$folder
passed=0 failed=0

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

unpack() {
  (cd "$work" && cmake -E tar xf "$zip") && test -d "$dir"
}

# Each listed effect's DLL and the help page it registers (the list's second and seventh
# fields).
pages() {
  awk -F '\t' '{ print $2 ".dll " $7 }' "$list"
}

holds_what_it_should() {
  expected=$( (pages | tr ' ' '\n'; printf 'README.txt\nLICENSE.txt\nCHANGELOG.txt\n') | sort)
  got=$(cd "$work" && cmake -E tar tf "$zip" | sed "s|^$folder/||; /^$/d" | sort)
  test "$got" = "$expected" || { printf 'expected:\n%s\ngot:\n%s\n' "$expected" "$got"; return 1; }
  test "$(pages | wc -l)" -gt 0
}

pages_are_the_built_ones() {
  pages | while read -r dll page; do
    cmp "$help/$page" "$dir/$page" || exit 1
  done
}

texts_for_windows() {
  for f in README.txt LICENSE.txt CHANGELOG.txt; do
    test "$(grep -c "$(printf '\r')\$" "$dir/$f")" -eq "$(wc -l <"$dir/$f")" ||
      { echo "$f has lines without a Windows line end"; return 1; }
  done
  tr -d '\r' <"$dir/LICENSE.txt" | cmp - "$source/LICENSE" && grep -q '^MIT License' "$dir/LICENSE.txt"
  grep -q "^ddx effects $version for Windows" "$dir/README.txt"
  pages | while read -r dll page; do
    grep -q "^$dll, with $page" "$dir/README.txt" || { echo "README.txt does not list $dll"; exit 1; }
  done
}

dlls_stripped_with_version() {
  pages | while read -r dll page; do
    if i686-w64-mingw32-objdump -h "$dir/$dll" | grep -q '\.debug_'; then
      echo "$dll carries debugging information"
      exit 1
    fi
    "$source/cmake/wine-run" --prefix "$prefix" "$version_info" "$dir/$dll" "$version" || exit 1
  done
}

readme_names_it() {
  grep -F "build-win32/$(basename "$zip")" "$source/README.md" ||
    { echo "README.md does not name build-win32/$(basename "$zip")"; return 1; }
}

check "the README names the zip" readme_names_it
if check "the zip opens into $folder" unpack; then
  check "it holds each DLL with its help page, the readme, licence and changelog only" \
    holds_what_it_should
  check "its help pages are the built ones" pages_are_the_built_ones
  check "its texts have Windows line ends and the readme names every DLL and the version" \
    texts_for_windows
  check "its DLLs carry no debugging information and version resource $version" \
    dlls_stripped_with_version
fi
echo "$passed passed, $failed failed"
test "$failed" -eq 0
