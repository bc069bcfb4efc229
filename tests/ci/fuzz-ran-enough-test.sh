#!/usr/bin/env bash
# The CI fuzz step's count of inputs: enough passes, too few fails, and a log
# without libFuzzer's final statistics (the run never got that far) fails.
set -euo pipefail
check=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

printf 'INFO: seed\nDone 330 runs in 21 second(s)\nstat::number_of_executed_units:     330\nstat::peak_rss_mb: 40\n' \
  >"$scratch/slow.log"
printf 'stat::number_of_executed_units: 250000\nstat::average_exec_per_sec: 12500\n' >"$scratch/fast.log"
printf 'INFO: seed\n==1==ERROR: AddressSanitizer\n' >"$scratch/cut.log"

fail() { echo "FAIL: $*"; exit 1; }
[[ $("$check" "$scratch/fast.log" 2000) == 250000 ]] || fail "a fast target passes with its count"
if "$check" "$scratch/slow.log" 2000 >/dev/null; then fail "330 inputs is too few"; fi
if "$check" "$scratch/cut.log" 2000 >/dev/null; then fail "a log without a count fails"; fi
"$check" "$scratch/slow.log" 330 >/dev/null || fail "the minimum itself is enough"
echo "ok"
