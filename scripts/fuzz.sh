#!/usr/bin/env bash
# A fuzzing campaign on one harness with AFL++ (GCC plugin mode, AddressSanitizer and
# UndefinedBehaviorSanitizer), on as many cores as asked; prints AFL++'s statistics at the end.
#
#   scripts/fuzz.sh TARGET [MINUTES] [CORES]     e.g. scripts/fuzz.sh wav 10 4
#
# TARGET is a harness name of fuzz/ (wav, process_rows, doubao_message, ...). The campaign
# starts from fuzz/corpus/TARGET and writes to build/fuzz-out/TARGET; copy inputs worth keeping
# (crashes made into regression inputs) into the corpus.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:?usage: scripts/fuzz.sh TARGET [MINUTES] [CORES]}
minutes=${2:-10}
cores=${3:-1}

command -v afl-fuzz >/dev/null || { echo "fuzz: afl++ is not installed (apt-get install afl++)" >&2; exit 1; }
build=$root/build/fuzz
if [[ ! -f $build/build.ninja ]]; then
  CC=afl-gcc-fast CXX=afl-g++-fast cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZORVEL_SANITIZE=address,undefined -DZORVEL_FUZZ_ENGINE=afl -DZORVEL_BUILD_BENCH=OFF \
    -DCMAKE_CXX_FLAGS="-UNDEBUG" >/dev/null
fi
cmake --build "$build" --target "zorvel_${target}_fuzz"
exe=$(find "$build" -type f -name "zorvel_${target}_fuzz" -perm -u+x | head -1)
out=$root/build/fuzz-out/$target
mkdir -p "$out"
dict=()
[[ -f $root/fuzz/dict/$target.dict ]] && dict=(-x "$root/fuzz/dict/$target.dict")

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:malloc_limit_mb=500
pids=()
for ((i = 0; i < cores; i++)); do
  role=(-S "s$i"); ((i == 0)) && role=(-M main)
  timeout --signal=INT "$((minutes * 60))" afl-fuzz "${role[@]}" -i "$root/fuzz/corpus/$target" -o "$out" \
    -t 100 -m none "${dict[@]}" -- "$exe" >"$out/log-$i.txt" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}" || true

for stats in "$out"/*/fuzzer_stats; do
  awk -F' *: ' '/^(execs_done|execs_per_sec|edges_found|saved_crashes|saved_hangs|unique_crashes|unique_hangs|run_time)/ {printf "%s=%s ", $1, $2} END {print ""}' "$stats" |
    sed "s|^|$(basename "$(dirname "$stats")"): |"
done
