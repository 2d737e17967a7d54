#!/usr/bin/env bash
# Writes the seed streams of fuzz_streamreader into fuzz/corpus/fuzz_streamreader/: small pages in
# every compression mode, encrypted with the fuzz target's key, in 2-bit mode, and a two-job stream,
# all made by the test suite's stream writer. Each seed starts with the chunk-size byte the target reads.
#
#   fuzz/make-streamreader-seeds.sh BUILD_DIR     (a configured build folder; the stream writer is built in it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${1:?usage: make-streamreader-seeds.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/seeds.cpp" <<'CPP'
#include <fstream>
#include <string>
#include "stream_writer.h"
int main(int, char** argv) {
  const std::string dir = argv[1];
  auto write = [&](const std::string& name, char chunk, const std::string& stream) {
    std::ofstream(dir + "/" + name, std::ios::binary) << chunk << stream;
  };
  const nxtest::TestPage text = nxtest::text_page(61, 23), photo = nxtest::halftone_page(40, 17);
  for (int mode = 0; mode <= 4; ++mode) {
    nxtest::TestJob job;
    job.compress_mode = static_cast<BYTE>(mode);
    write("mode" + std::to_string(mode), 0, nxtest::job_stream(job, {text}));
    job.encrypt = true;
    job.key = nxtest::test_key();
    write("mode" + std::to_string(mode) + "-encrypted", 3, nxtest::job_stream(job, {photo}));
    job.encrypt = false;
    job.two_bit = true;
    write("mode" + std::to_string(mode) + "-twobit", 6, nxtest::job_stream(job, {text, photo}));
  }
  nxtest::TestJob lrl;
  lrl.jbig_options = 64;
  write("two-jobs", 1, nxtest::job_stream(lrl, {photo}) + nxtest::job_stream(nxtest::TestJob{}, {text}));
}
CPP
cmake --build "$build" --target nx_test_streamwriter >/dev/null
libs=()
for lib in tests/support/libnx_test_streamwriter.a formats/libnx_formats.a common/libnx_common.a \
  platform/libnx_platform.a; do
  [ -f "$build/$lib" ] || { echo "make-streamreader-seeds.sh: $build/$lib is missing after building the stream writer" >&2; exit 1; }
  libs+=("$build/$lib")
done
g++ -std=c++20 -O1 -I"$src/tests/support" -I"$src/formats/include" -I"$src/platform/include" \
  -I"$src/common/include" "$work/seeds.cpp" "${libs[@]}" -ljbig -lcrypto -o "$work/seeds"
mkdir -p "$here/corpus/fuzz_streamreader"
"$work/seeds" "$here/corpus/fuzz_streamreader"
ls -l "$here/corpus/fuzz_streamreader"
