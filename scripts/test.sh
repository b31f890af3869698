#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; CTest's summary comes last.
#   scripts/test.sh            all tests (unit, integration, ui, e2e)
#   scripts/test.sh -L unit    any further arguments go to ctest
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

scripts/install-deps.sh

jobs=$(nproc)

# Thread-sensitive parts of the libraries also run under ThreadSanitizer.
mapfile -t tsan_targets < <(grep -v '^#' scripts/tsan-targets.txt | sed '/^\s*$/d')
if ((${#tsan_targets[@]})); then
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan --parallel "$jobs" --target "${tsan_targets[@]}"
  for t in "${tsan_targets[@]}"; do
    exe=$(find build/tsan -type f -name "$t" -perm -u+x | head -1)
    echo "== ThreadSanitizer: $t"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$exe" --gtest_brief=1
  done
fi

cmake --preset debug >/dev/null
cmake --build --preset debug --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir build/debug --output-on-failure --parallel "$jobs" "$@" || status=$?
exit $status
