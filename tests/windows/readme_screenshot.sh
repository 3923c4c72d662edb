#!/bin/sh
# Runs the README's command for a screenshot by hand, as typed, from the top of the source
# tree, and checks that it wrote the picture under the build tree.
#
#   usage: readme_screenshot.sh SOURCE_DIR
set -eu
cd "$1"
script=$(awk '/To make one by hand/ { found = 1 }
              found && /^  ```sh$/ { inside = 1; next }
              inside && /^  ```$/ { exit }
              inside { sub(/^  /, ""); print }' README.md)
[ -n "$script" ] || { echo "README.md has no screenshot command"; exit 1; }
for f in $(echo "$script" | grep -o 'build-win32/[A-Za-z0-9_]*\.\(bmp\|png\)'); do rm -f "$f"; done
sh -e -c "$script"
png=$(echo "$script" | grep -o 'build-win32/[A-Za-z0-9_]*\.png' | tail -n 1)
[ -s "$png" ] || { echo "the command left no $png"; exit 1; }
echo "wrote $png"
