#!/usr/bin/env bash
# Builds every libFuzzer target with clang and runs each for a short time (default 15 s each).
# Usage: scripts/run-fuzz.sh [seconds-per-target] [target-name...]
# CMAKE_FLAGS in the environment are added to the fuzz build's CMake arguments; the build folder is
# configured again whenever they change.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-15}
shift || true
build=build-fuzz
top=$PWD
bash scripts/setup-deps.sh
# CMAKE_FLAGS is split into words on purpose: it holds several arguments.
# shellcheck disable=SC2086
bash scripts/configure.sh $build -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DNX_FUZZ=ON -DNX_TESTS=OFF -DNX_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo ${CMAKE_FLAGS:-} >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in fuzz/fuzz_*.cpp; do targets+=("$(basename "$src" .cpp)"); done
fi
# Only the fuzz targets: the programs and modules of the tree are not linked with the fuzzer's
# run-time that the instrumented libraries call into.
cmake --build $build -j "$(nproc)" --target "${targets[@]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for t in "${targets[@]}"; do
  corpus="$work/$t"
  mkdir -p "$corpus"
  # Seeds are read from the repository's corpus folder; new inputs go to the temporary one.
  seeds=()
  [ -d "fuzz/corpus/$t" ] && seeds+=("$PWD/fuzz/corpus/$t")
  echo "== $t (${secs}s)"
  # Run inside the temporary folder so that crash files land there, not in the checkout.
  (cd "$work" && "$top/$build/fuzz/$t" -max_total_time="$secs" "$corpus" "${seeds[@]}" >"$work/$t.log" 2>&1) ||
    { tail -40 "$work/$t.log"; echo "fuzz target $t failed"; exit 1; }
  grep -E '^#[0-9]+ +DONE' "$work/$t.log" | tail -1 || true
done
echo "== all fuzz targets survived"
