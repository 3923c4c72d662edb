#!/bin/sh
# compare_editor.sh LINUX_BUILD DLL DELIVERABLE OUT KEYS EDITOR_HOST_EXE WINE...
# Drives the Linux library's editor with the keys through `ddxhost edit` and the DLL's
# native editor with the same keys as keyboard input under Wine; what each announces after
# every key (control name, entry, position, parameter values) must be the same.
set -e
linux=$1 dll=$2 name=$3 out=$4 keys=$5 host=$6
shift 6
if [ ! -x "$linux/bin/ddxhost" ] || [ ! -f "$linux/plugins/$name.so" ]; then
  echo "the Linux reference is not built: run 'make build' (expected $linux)"
  exit 1
fi
# The console's summary of its own input words is no announcement of the editor.
"$linux/bin/ddxhost" edit "$linux/plugins/$name.so" <"$keys" | sed '/^Words: /d' \
  >"$out/$name.keys.linux.txt"
"$@" "$host" keys "Z:$dll" <"$keys" | tr -d '\r' >"$out/$name.keys.win32.txt"
if ! diff -u "$out/$name.keys.linux.txt" "$out/$name.keys.win32.txt"; then
  echo "$name: the native editor behaves differently (above: - Linux console, + Windows)"
  exit 1
fi
echo "$name: $(wc -l <"$keys") keys, $(wc -l <"$out/$name.keys.win32.txt") announcements identical"
