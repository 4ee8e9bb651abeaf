#!/usr/bin/env bash
# Runs one fuzz target for a given time on a working corpus seeded from the
# repository's, and prints what the run did: executions, executions per second, the
# inputs it added and its findings. The seed folder is only read.
#   run-target.sh [--fresh] <target program> <seed folder> <work folder> <seconds>
#     --fresh   start the working corpus from the seeds alone (the test command does)
# Exit status: 0 when the run broke no rule and crashed nowhere; a finding's input
# stays in <work folder>/findings/.
set -uo pipefail
fresh=0
if [ "${1:-}" = "--fresh" ]; then fresh=1; shift; fi
if [ $# -ne 4 ]; then
  echo "usage: run-target.sh [--fresh] <target program> <seed folder> <work folder> <seconds>" >&2
  exit 2
fi
target=$1 seeds=$2 work=$3 seconds=$4
name=$(basename "$target")

[ $fresh -eq 1 ] && rm -rf "$work/corpus"
mkdir -p "$work/corpus" "$work/findings"
# -n: inputs the fuzzer found earlier stay as they are.
cp -n "$seeds"/* "$work/corpus/" 2>/dev/null || true
log="$work/fuzz.log"

# One process, one job: the machine is shared. Value profiles guide the fuzzer
# through the number readings' comparisons.
"$target" -max_total_time="$seconds" -print_final_stats=1 -use_value_profile=1 \
  -timeout=30 -artifact_prefix="$work/findings/" "$work/corpus" >"$log" 2>&1
status=$?

stat() { sed -n "s/^stat::$1: *//p" "$log" | tail -n 1; }
findings=$(find "$work/findings" -type f | wc -l)
printf '%s: %s s, %s executions, %s per second, %s inputs added, corpus %s files, %s findings\n' \
  "$name" "$seconds" "$(stat number_of_executed_units)" "$(stat average_exec_per_sec)" \
  "$(stat new_units_added)" "$(find "$work/corpus" -type f | wc -l)" "$findings"
if [ $status -ne 0 ]; then
  echo "$name: the run failed (exit status $status); its log ($log) ends:"
  tail -n 60 "$log"
  exit 1
fi
