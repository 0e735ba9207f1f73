#!/usr/bin/env bash
# run-tests.sh BUILD_DIR JOBS [CTEST ARGS...]
# Runs the suite with CTest; a test that fails is run once more before it
# counts as failed. Ends with a line naming every test that passed only on its
# retry, so a flaky test is never hidden by the second run.
set -uo pipefail
build=$1 jobs=$2
shift 2
log=$(mktemp /tmp/vellaro-ctest.XXXXXX)
trap 'rm -f "$log"' EXIT

ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2 -LE bench "$@" 2>&1 | tee "$log"
rc=${PIPESTATUS[0]}

# CTest prints one result line per attempt: "N/M Test #K: name ....   Passed"
# or "...***Failed" (also Timeout, Exception, Not Run).
retried=$(awk '
  match($0, /Test +#[0-9]+: [^ ]+ /) {
    split(substr($0, RSTART, RLENGTH), f, " "); name = f[3]
    if ($0 ~ /  Passed /) { if (failed[name]) passed_late[name] = 1 }
    else failed[name] = 1
  }
  END { for (n in passed_late) print n }' "$log" | sort | paste -sd ' ' -)
if [ -n "$retried" ]; then
  echo "Passed only on retry: $retried"
else
  echo "Passed only on retry: none (no retries)"
fi
exit "$rc"
