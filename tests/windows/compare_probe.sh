#!/bin/sh
# compare_probe.sh LINUX_BUILD DLL DELIVERABLE OUT PROBE_EXE WINE...
# Runs the probe on the Linux library and, under Wine, on the DLL; their reports and their
# rendered bytes must be identical.
set -e
linux=$1 dll=$2 name=$3 out=$4 probe=$5
shift 5
so=$linux/plugins/$name.so
if [ ! -x "$linux/bin/ddx_probe" ] || [ ! -f "$so" ]; then
  echo "the Linux reference is not built: run 'make build' (expected $linux)"
  exit 1
fi
"$linux/bin/ddx_probe" "$so" "$out/$name.linux.renders" >"$out/$name.linux.txt"
"$@" "$probe" "Z:$dll" "Z:$out/$name.win32.renders" | tr -d '\r' >"$out/$name.win32.txt"
if ! diff -u "$out/$name.linux.txt" "$out/$name.win32.txt"; then
  echo "$name: the Windows library answers differently (above: - Linux, + Windows)"
  exit 1
fi
bytes=$(wc -c <"$out/$name.linux.renders")
if ! cmp "$out/$name.linux.renders" "$out/$name.win32.renders"; then
  echo "$name: renders differ in $(cmp -l "$out/$name.linux.renders" "$out/$name.win32.renders" | wc -l) of $bytes bytes"
  exit 1
fi
grep '^render' "$out/$name.win32.txt"
echo "$name: answers identical; $bytes render bytes bit-identical"
