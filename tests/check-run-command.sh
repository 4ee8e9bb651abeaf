#!/usr/bin/env bash
# The run command (scripts/run.sh), headless, for a few seconds: it must end within a
# minute of its run time, after the program has ended through its close, and leave
# no process behind (the program, what the program started, the Wine desktop, the
# wineserver, Xvfb, the display watch).
#   check-run-command.sh <repository root> [run seconds]
# Everything the run command starts inherits a marker in its environment, by which
# the check finds what is left; it ends what it finds, by process id.
set -uo pipefail
root=$(cd "$1" && pwd)
seconds=${2:-5}
limit=60
marker=VANTOREL_RUN_CHECK
mark="$$.$RANDOM"
log=$(mktemp)

# The processes, other than this check, that carry this check's marker.
marked_processes() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$pid" = $$ ] && continue
    if tr '\0' '\n' 2>/dev/null <"$environ" | grep -qx "$marker=$mark"; then echo "$pid"; fi
  done
}
describe() {
  local pid
  for pid in "$@"; do
    echo "  $pid: $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | cut -c1-120)"
  done
}
end_marked_processes() {
  local pids
  pids=$(marked_processes)
  [ -n "$pids" ] && kill -9 $pids 2>/dev/null
  return 0
}

# No screen: the run command then makes a virtual display of its own (not the test
# session's) and runs the program on its own prefix (build/run/wine).
env -u DISPLAY "$marker=$mark" RUN_SECONDS="$seconds" \
  setsid bash "$root/scripts/run.sh" >"$log" 2>&1 &
run_pid=$!

now_ms() { echo $(($(date +%s%N) / 1000000)); }
status=0
started=
closed=
while kill -0 "$run_pid" 2>/dev/null; do
  # The time counts from the program's start, after the build and the prefix.
  if [ -z "$started" ] && grep -q '^Vantorel runs for' "$log"; then started=$(now_ms); fi
  if [ -z "$closed" ] && grep -q '^Vantorel ended' "$log"; then closed=$(now_ms); fi
  if [ -n "$started" ] && [ $(($(now_ms) - started)) -gt $(((seconds + limit) * 1000)) ]; then
    echo "FAIL: the run command did not end within $limit s of its $seconds s run"
    status=1
    kill -9 -- -"$run_pid" 2>/dev/null
    break
  fi
  sleep 0.2
done
ended=$(now_ms)
wait "$run_pid" 2>/dev/null
run_status=$?
sed 's/^/  | /' "$log"

if [ $status -eq 0 ]; then
  if [ -z "$started" ]; then
    echo "FAIL: the run command ended (exit code $run_status) before the program started"
    status=1
  else
    echo "the run command ended $((ended - started)) ms after the program's start ($seconds s run)"
  fi
  if [ -n "$closed" ]; then
    echo "and $((ended - closed)) ms after the program's end"
  fi
  if ! grep -q '^Vantorel ended .* after the close request' "$log"; then
    echo "FAIL: the program did not end through its close request"
    status=1
  fi
fi

# A moment for what was ended to go; whatever still carries the marker then was left
# behind.
for _ in $(seq 1 20); do
  [ -z "$(marked_processes)" ] && break
  sleep 0.25
done
left=$(marked_processes)
if [ -n "$left" ]; then
  echo "FAIL: processes of the run left behind:"
  describe $left
  status=1
fi
# Whatever this check started goes, also after a failure: the run's Wine session
# and every marked process.
WINEPREFIX="$root/build/run/wine/prefix" wineserver -k 2>/dev/null
end_marked_processes
rm -f "$log"
exit $status
