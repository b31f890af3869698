#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test; CTest's summary comes last,
# followed, when a test failed, by what each failed test said.
#   scripts/test.sh            all tests (unit, integration, ui, e2e, journey), the integration
#                              tests and the device journeys once on PulseAudio and once on
#                              PipeWire (those named pipewire.*)
#   scripts/test.sh -L unit    any further arguments go to ctest (-LE pipewire: PulseAudio only)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# How long each part took, as it ends (CTest's summary gives its own total).
phase_start=$SECONDS
took() { echo "test.sh: $1 took $((SECONDS - phase_start)) s"; phase_start=$SECONDS; }

scripts/install-deps.sh
took "installing packages"

jobs=$(nproc)
# Compile jobs: two more than the cores (what ninja chooses by itself from three cores on), while
# memory allows (one compile takes up to 2 GB). A compile also waits on its files, and on cores
# shared with other work a build's share of them grows with its runnable jobs: on two cores beside
# two busy loops two jobs get half of them, four get two thirds. CTest keeps one test a core:
# more tests than cores failed under load (docs/performance.md).
available_kb=$(awk '/^MemAvailable:/ { print $2 }' /proc/meminfo)
build_jobs=$((jobs + 2))
if ((available_kb / 2097152 < build_jobs)); then build_jobs=$((available_kb / 2097152)); fi
if ((build_jobs < jobs)); then build_jobs=$jobs; fi

# Thread-sensitive parts of the libraries also run under ThreadSanitizer.
mapfile -t tsan_targets < <(grep -v '^#' scripts/tsan-targets.txt | sed '/^\s*$/d')
if ((${#tsan_targets[@]})); then
  cmake --preset ci-tsan >/dev/null
  cmake --build --preset ci-tsan --parallel "$build_jobs" --target "${tsan_targets[@]}"
  took "the ThreadSanitizer build"
  # All at once: the longest (the audio tests) keeps one core busy, the others mostly wait. Each
  # program's output is shown whole, in the list's order, once it has ended.
  logs=$(mktemp -d)
  declare -A runs=()
  for t in "${tsan_targets[@]}"; do
    exe=$(find build/ci-tsan -type f -name "$t" -perm -u+x | head -1)
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" "$exe" --gtest_brief=1 >"$logs/$t" 2>&1 &
    runs[$t]=$!
  done
  tsan_status=0
  for t in "${tsan_targets[@]}"; do
    echo "== ThreadSanitizer: $t"
    rc=0
    wait "${runs[$t]}" || rc=$?
    cat "$logs/$t"
    if ((rc)); then
      echo "test.sh: $t failed under ThreadSanitizer (status $rc)" >&2
      tsan_status=$rc
    fi
  done
  rm -rf "$logs"
  ((tsan_status == 0)) || exit "$tsan_status"
  took "the ThreadSanitizer tests"
fi

cmake --preset ci >/dev/null
cmake --build --preset ci --parallel "$build_jobs"
took "the build"
# The PipeWire half is registered only where its programs are found; CI always runs it.
# (The listing is read whole first: grep -q would end the pipe early and, under pipefail, fail it.)
pipewire_tests=$(ctest --test-dir build/ci -N -L pipewire)
if ! grep -q 'pipewire_session_start' <<<"$pipewire_tests"; then
  echo "test.sh: no tests on PipeWire registered (pipewire-pulse, wireplumber missing?)" >&2
  exit 1
fi

export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir build/ci --output-on-failure --parallel "$jobs" "$@" || status=$?
# A long log is often read from its end: name there what each failed test said.
((status == 0)) || scripts/failed-tests-digest.py build/ci
exit $status
