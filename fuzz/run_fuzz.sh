#!/bin/sh
# Runs the fuzz target of every effect (BUILD/bin/fuzz_EFFECT) for SECONDS each, starting from the seed corpus kept in
# fuzz/corpus and from what earlier runs found (kept in BUILD/fuzz-work). Prints executions,
# speed and edge coverage per target; on a finding prints the report, the input as host calls
# and the command that replays it, and exits 1.
# With FUZZ_FRESH=1 the corpus grown by earlier runs is set aside, so that a short run (the one
# of `make test`) takes the same time however often it has run. With FUZZ_COVERAGE=1 it also replays the grown corpus and prints the share of edges covered in
# the project's own sources (src/).
# usage: run_fuzz.sh BUILD SECONDS
set -u
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$build/fuzz-work
status=0
found=0
# One target per effect with seeds kept here, so that a target left in the build tree by an
# effect since renamed or removed is not run.
for seeds in "$here"/corpus/*/; do
  effect=$(basename "$seeds")
  target=$build/bin/fuzz_$effect
  if [ ! -x "$target" ]; then
    echo "no fuzz target $target for the seeds in fuzz/corpus/$effect" >&2
    status=1
    continue
  fi
  found=1
  corpus=$work/corpus/$effect
  findings=$work/findings/$effect
  log=$work/$effect.log
  rm -rf "$findings"
  [ "${FUZZ_FRESH:-0}" = 1 ] && corpus=$work/fresh/$effect && rm -rf "$corpus"
  mkdir -p "$corpus" "$findings"
  start=$(date +%s)
  "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -max_len=8192 \
    -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$here/corpus/$effect" \
    >"$log" 2>&1
  rc=$?
  elapsed=$(($(date +%s) - start))
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1)
  echo "fuzz $effect: ${runs:-?} runs in ${elapsed} s, ${speed:-?}/s, ${cov:-cov: ?} edges"
  if [ "${FUZZ_COVERAGE:-0}" = 1 ] && [ $rc -eq 0 ]; then
    "$target" -runs=0 -print_coverage=1 "$corpus" 2>&1 | awk '
      /^(COVERED|UNCOVERED)_FUNC/ && /\/src\// {
        split($5, e, "/"); done += e[1]; all += e[2]; funcs++; if (e[1] > 0) hit++ }
      END { if (all) printf "  src/ coverage: %d of %d edges (%.1f %%), %d of %d functions\n",
                           done, all, 100 * done / all, hit, funcs }'
  fi
  if [ $rc -ne 0 ]; then
    status=1
    echo "FINDING in $effect (libFuzzer exit $rc); report:"
    grep -v -E '^(#[0-9]+|INFO:|	NEW_FUNC)' "$log" | tail -n 40
    for input in "$findings"/*; do
      [ -f "$input" ] || continue
      echo "reproducer: $input"
      echo "as host calls (last 60):"
      DDX_FUZZ_TRACE=1 "$target" "$input" 2>&1 | grep -v -E '^(INFO:|Running|Executed|\*\*\*)' |
        grep -v -E '^ *#[0-9]+ 0x' | tail -n 60
      echo "replay with: DDX_FUZZ_TRACE=1 $target $input"
    done
  fi
done
if [ $found -eq 0 ]; then
  echo "no fuzz targets in $build/bin" >&2
  exit 1
fi
exit $status
