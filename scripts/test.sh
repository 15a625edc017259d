#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test in the optimised
# configuration, under AddressSanitizer and UndefinedBehaviorSanitizer, and
# under ThreadSanitizer.
# Usage: scripts/test.sh [release|asan|tsan ...]  (all three when none is given)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/bootstrap.sh"
configs=("$@")
[ "${#configs[@]}" -gt 0 ] || configs=(release asan tsan)
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# A report fails its test (exit code 66); the suppressions cover system libraries only.
export TSAN_OPTIONS="${TSAN_OPTIONS:-suppressions=$here/scripts/tsan.supp:second_deadlock_stack=1}"
status=0
jobs="${VOSTREL_JOBS:-$(nproc)}"
for config in "${configs[@]}"; do
  echo "=== $config: build"
  "$here/scripts/build.sh" "$config"
  echo "=== $config: test"
  # A game run under ThreadSanitizer needs several times the memory and time of
  # an optimised one: half as many run at once, so that a full machine neither
  # runs out of memory nor starves them past their time limits.
  parallel="$jobs"
  if [ "$config" = tsan ]; then parallel=$(( (jobs + 1) / 2 )); fi
  if ! ctest --test-dir "$here/build/$config" --output-on-failure --parallel "$parallel" --timeout 300; then
    status=1
  fi
done
exit $status
