#!/usr/bin/env bash
# The whole test command (scripts/test.sh) N times in a row on a machine
# kept busy: stress-ng runs one CPU hog per core all the while. Counts the
# runs that passed and failed, and reports the slowest waits of the
# end-to-end tests (each wait logs its time to KAITEN_WAIT_LOG) and the
# slowest tests (ctest's times).
#   scripts/stress.sh [N]        N defaults to 5
# Environment: STRESS_OUT, the folder for each run's log and waits
# (default build-stress/ in the source tree).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
out=${STRESS_OUT:-$top/build-stress}
mkdir -p "$out"
rm -f "$out"/run.*.log "$out"/waits.*.log "$out/summary.txt"
"$top/scripts/install-deps.sh" --tests

stress-ng --cpu "$(nproc)" --quiet &
stress_pid=$!
stop_stress() {
  kill -INT "$stress_pid" 2>/dev/null || true
  wait "$stress_pid" 2>/dev/null || true
}
trap stop_stress EXIT

passed=0
failed=0
report() { echo "$*" | tee -a "$out/summary.txt"; }
report "stress: $runs runs of scripts/test.sh beside stress-ng --cpu $(nproc) on $(nproc) cores"
for ((i = 1; i <= runs; i++)); do
  start=$SECONDS
  if KAITEN_WAIT_LOG="$out/waits.$i.log" bash "$top/scripts/test.sh" >"$out/run.$i.log" 2>&1; then
    passed=$((passed + 1))
    result=passed
  else
    failed=$((failed + 1))
    result="FAILED (log: $out/run.$i.log)"
  fi
  report "run $i: $result in $((SECONDS - start)) s, load $(cut -d' ' -f1-3 /proc/loadavg)"
  grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*(\*\*\*|Failed|Timeout)' "$out/run.$i.log" |
    sed 's/^/    /' | tee -a "$out/summary.txt" || true
done
report "stress: $passed passed, $failed failed"

report ""
report "slowest waits (ms, test, what, result), over all runs:"
cat "$out"/waits.*.log 2>/dev/null | sort -rn | head -20 | sed 's/^/    /' | tee -a "$out/summary.txt"
report "waits that timed out: $(cat "$out"/waits.*.log 2>/dev/null | grep -c ' timed-out$' || true)"
report ""
report "slowest tests (s, test), over all runs:"
sed -n 's/^ *[0-9]*\/[0-9]* Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$out"/run.*.log |
  sort -rn | head -15 | sed 's/^/    /' | tee -a "$out/summary.txt"
[ "$failed" -eq 0 ]
