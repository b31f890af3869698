#!/usr/bin/env bash
# A fuzzing campaign on one harness of fuzz/ with AFL++ (GCC plugin instrumentation,
# AddressSanitizer and UndefinedBehaviorSanitizer, assertions on), on as many cores as asked.
# Prints AFL++'s statistics at the end: executions, executions per second, edges, crashes, hangs.
#
#   scripts/fuzz.sh TARGET [MINUTES] [CORES]     e.g. scripts/fuzz.sh settings 30 3
#   FUZZ_EXECS=10000000 scripts/fuzz.sh wav 60   stop each instance after about that many runs
#   scripts/fuzz.sh --list                        the harness names
#   scripts/fuzz.sh --build [TARGET...]           only build the instrumented harnesses (all)
#   FUZZ_NO_BUILD=1 scripts/fuzz.sh ...           run the harness as built (while a build goes on)
#   FUZZ_TIMEOUT_MS=100 scripts/fuzz.sh ...       AFL++'s hang limit per input (default 1000 ms: a
#                                                 niced campaign on a busy machine waits for the CPU;
#                                                 replay each saved hang alone against the 100 ms rule)
#
# Needs afl++ (apt-get install afl++); nothing else of the project's build does. The
# instrumented build goes to build/fuzz (no interface: it is not a reader), the campaign to
# build/fuzz-out/TARGET, which a later run of the same target resumes. The campaign starts from
# fuzz/corpus/TARGET (inputs up to 64 KiB) with the harness's dictionary from fuzz/dict/.
# Inputs worth keeping (new coverage worth replaying in CI, every crash once fixed) are copied
# into fuzz/corpus/TARGET by hand; see docs/reliability.md.
#
# Debian's afl++ 4.04c plugin refuses gcc 12.2.0-14+deb12u1 over its configuration text alone;
# fuzz/afl/gcc_plugin_loader.c hands it the text it expects (see there).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [[ ${1:-} == --list ]]; then
  ls "$root"/fuzz/*_fuzz.cpp | sed 's|.*/||; s|_fuzz\.cpp$||'
  exit 0
fi
build_only=false
if [[ ${1:-} == --build ]]; then
  build_only=true
  shift
  targets=("$@")
  ((${#targets[@]})) || mapfile -t targets < <("$0" --list)
  cores=${FUZZ_BUILD_JOBS:-2}
else
  target=${1:?usage: scripts/fuzz.sh TARGET [MINUTES] [CORES]  (scripts/fuzz.sh --list for the targets)}
  minutes=${2:-10}
  cores=${3:-1}
  targets=("$target")
fi
for name in "${targets[@]}"; do
  [[ -f $root/fuzz/${name}_fuzz.cpp ]] || { echo "fuzz: no harness fuzz/${name}_fuzz.cpp" >&2; exit 1; }
done
command -v afl-fuzz >/dev/null || { echo "fuzz: afl++ is not installed (apt-get install afl++)" >&2; exit 1; }

build=$root/build/fuzz
afl_lib=${AFL_LIB:-/usr/lib/afl}

# AFL++'s files with the plugin replaced by the loader.
afl_path=$build/afl-path
if [[ ! -f $afl_path/afl-gcc-pass.so ]]; then
  mkdir -p "$afl_path"
  for file in "$afl_lib"/*; do ln -sf "$file" "$afl_path/"; done
  rm -f "$afl_path/afl-gcc-pass.so"
  configuration=$(strings "$afl_lib/afl-gcc-pass.so" | grep -m1 -- '--with-pkgversion' || true)
  [[ -n $configuration ]] || { echo "fuzz: cannot find the configuration text in $afl_lib/afl-gcc-pass.so" >&2; exit 1; }
  quoted=$(printf '%s' "$configuration" | sed 's/\\/\\\\/g; s/"/\\"/g')
  gcc -shared -fPIC -O2 -o "$afl_path/afl-gcc-pass.so" "$root/fuzz/afl/gcc_plugin_loader.c" -ldl \
    -DAFL_GCC_PLUGIN="\"$afl_lib/afl-gcc-pass.so\"" -DAFL_GCC_CONFIGURATION="\"$quoted\""
fi
export AFL_PATH=$afl_path

if [[ ! -f $build/build.ninja ]]; then
  CC=afl-gcc-fast CXX=afl-g++-fast cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" \
    -DCMAKE_CXX_FLAGS="-fno-sanitize-recover=all" -DZORVEL_CCACHE=ZORVEL_CCACHE-NOTFOUND \
    -DZORVEL_SANITIZE=address,undefined -DZORVEL_FUZZ_ENGINE=afl -DZORVEL_AFL_DRIVER="$afl_lib/libAFLDriver.a" \
    -DZORVEL_BUILD_UI=OFF -DZORVEL_BUILD_BENCH=OFF -DZORVEL_BUILD_TESTS=OFF >/dev/null
fi
build_targets=()
for name in "${targets[@]}"; do build_targets+=("zorvel_${name}_fuzz"); done
if [[ -z ${FUZZ_NO_BUILD:-} ]]; then
  nice -n "${FUZZ_NICE:-19}" cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$cores}" --target "${build_targets[@]}"
fi
$build_only && exit 0
exe=$(find "$build/fuzz" -type f -name "zorvel_${target}_fuzz" -perm -u+x | head -1)

out=$root/build/fuzz-out/$target
seeds=$out/seeds
mkdir -p "$seeds"
find "$root/fuzz/corpus/$target" -type f -size -65537c -exec cp -f {} "$seeds/" \;
dict=()
case $target in
  settings | records | credentials) dict=(-x "$root/fuzz/dict/toml.dict") ;;
  doubao_message) dict=(-x "$root/fuzz/dict/doubao.dict") ;;
  connect_reply | login_callback) dict=(-x "$root/fuzz/dict/http.dict") ;;
  wav | helper_args | ui_text) ;;
  *) dict=(-x "$root/fuzz/dict/json.dict") ;;
esac
execs=()
[[ -n ${FUZZ_EXECS:-} ]] && execs=(-E "$FUZZ_EXECS")

export AFL_SKIP_CPUFREQ=1 AFL_NO_UI=1 AFL_AUTORESUME=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1
# Allocation stacks are not recorded during a campaign: that makes the sanitizer build about a
# third faster and detects the same faults; replay a finding (ctest -L fuzz, or the replay
# executable) for the report with its allocation stack.
export ASAN_OPTIONS=abort_on_error=1:symbolize=0:detect_leaks=0:malloc_limit_mb=500:allocator_may_return_null=0:malloc_context_size=0
export UBSAN_OPTIONS=halt_on_error=1:abort_on_error=1
pids=()
for ((i = 0; i < cores; i++)); do
  role=(-S "s$i")
  ((i == 0)) && role=(-M main)
  timeout --signal=INT "$((minutes * 60))" nice -n "${FUZZ_NICE:-19}" afl-fuzz "${role[@]}" -i "$seeds" -o "$out" \
    -t "${FUZZ_TIMEOUT_MS:-1000}" -m none "${dict[@]}" "${execs[@]}" -- "$exe" >"$out/log-$i.txt" 2>&1 &
  pids+=($!)
done
wait "${pids[@]}" || true

total=0
for stats in "$out"/*/fuzzer_stats; do
  awk -F' *: ' '/^(run_time|execs_done|execs_per_sec|edges_found|total_edges|saved_crashes|saved_hangs)/ {printf "%s=%s ", $1, $2} END {print ""}' "$stats" |
    sed "s|^|$target $(basename "$(dirname "$stats")"): |"
  total=$((total + $(awk -F' *: ' '/^execs_done/ {print $2}' "$stats")))
done
echo "$target: $total executions in all"
