#!/usr/bin/env bash
# Builds the fuzz tree and runs every fuzz target (or the ones named) for as long as
# asked, one after the other, each as one process. Each target keeps a working corpus
# under build/fuzz/runs/<target>/ that grows from run to run; the seeds in
# fuzz/corpus/ are only read. Ends with one line per target: executions, executions
# per second, inputs added, findings.
#   fuzz.sh [seconds per target] [target...]   (default: 600 s, every target)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(number_text_fuzz screen_lines_fuzz settings_values_fuzz)

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" fuzz >/dev/null

summary=() status=0
for target in "${targets[@]}"; do
  echo "== $target: $seconds s"
  if line=$("$root/fuzz/run-target.sh" "$root/build/fuzz/$target" "$root/fuzz/corpus/$target" \
              "$root/build/fuzz/runs/$target" "$seconds"); then
    summary+=("$line")
  else
    echo "$line"
    summary+=("$(head -n 1 <<<"$line")  FAILED")
    status=1
  fi
done
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ $status -ne 0 ]; then
  echo "A finding's input is in build/fuzz/runs/<target>/findings/; replay it with"
  echo "build/fuzz/<target> <file>, and keep it as fuzz/corpus/<target>/found-<what> once mended."
fi
exit $status
