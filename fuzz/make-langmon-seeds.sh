#!/usr/bin/env bash
# Writes the seed streams of fuzz_langmon into fuzz/corpus/fuzz_langmon/: print and fax jobs, plain
# and encrypted, a document of three PJL jobs, the capability query command and a raw preheat job,
# made by the test suite's stream writer. Each seed starts with the byte the target reads for its
# buffer size and chunking.
#
#   fuzz/make-langmon-seeds.sh BUILD_DIR     (a configured build folder; the stream writer is built in it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/.." && pwd)
build=${1:?usage: make-langmon-seeds.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/seeds.cpp" <<'CPP'
#include <fstream>
#include <string>
#include "nx/pjl-keywords.h"
#include "stream_writer.h"
int main(int, char** argv) {
  using nx::pjl_line;
  using nx::PjlCommand;
  const std::string dir = argv[1];
  auto write = [&](const std::string& name, char config, const std::string& stream) {
    std::ofstream(dir + "/" + name, std::ios::binary) << config << stream;
  };
  const nxtest::TestPage text = nxtest::text_page(61, 23), photo = nxtest::halftone_page(40, 17);
  nxtest::TestJob job;
  write("print", 2, nxtest::job_stream(job, {text, photo}));
  write("print-small-buffer", 1, nxtest::job_stream(job, {text, photo}));
  std::string copies = nxtest::job_stream(job, {text});
  const std::string later = nxtest::job_stream(job, {photo});
  copies += later.substr(nx::pjl_cancel_sequence().size()) + later;
  write("three-jobs", 3, copies);
  nxtest::TestJob secret = job;
  secret.encrypt = true;
  secret.key = nxtest::test_key();
  write("print-encrypted", 2, nxtest::job_stream(secret, {photo, text}));
  auto fax = [&](const nxtest::TestJob& j) {
    std::string s = nx::pjl_cancel_sequence() + std::string(nx::kUel) + pjl_line(PjlCommand::Pjl) +
                    pjl_line(PjlCommand::FaxJob) + pjl_line(PjlCommand::JobName, "Fax-doc") +
                    pjl_line(PjlCommand::FaxDelay, 0) + pjl_line(PjlCommand::FaxResX, 203) +
                    pjl_line(PjlCommand::FaxResY, 196) + pjl_line(PjlCommand::FaxPhone, "5550123") +
                    pjl_line(PjlCommand::BidiComm, "OFF") + pjl_line(PjlCommand::EnterLanguage);
    s += nxtest::page_record(text, j);
    s += std::string(nx::kEscE) + std::string(nx::kUel) + pjl_line(PjlCommand::Pjl) + pjl_line(PjlCommand::FaxEoj) +
         std::string(nx::kUel);
    return s;
  };
  write("fax", 0, fax(job));
  write("fax-encrypted", 3, fax(secret));
  write("capability", 2, std::string(nx::kUel) + "@PJL\r\n@PJL INFO CONFIG\r\n" + std::string(nx::kUel));
  const std::string preheat = std::string(nx::kEscE) + std::string(nx::kUel) +
                              "@PJL WAKEUP\r\n@PJL PREHEAT\r\n@PJL SET TIMEOUT=5\r\n@PJL EOJ\r\n" + std::string(nx::kUel);
  write("preheat", 1, preheat + std::string(512, '\0') + preheat);
}
CPP
cmake --build "$build" --target nx_test_streamwriter >/dev/null
libs=()
for lib in tests/support/libnx_test_streamwriter.a formats/libnx_formats.a common/libnx_common.a \
  platform/libnx_platform.a; do
  [ -f "$build/$lib" ] || { echo "make-langmon-seeds.sh: $build/$lib is missing after building the stream writer" >&2; exit 1; }
  libs+=("$build/$lib")
done
g++ -std=c++20 -O1 -I"$src/tests/support" -I"$src/formats/include" -I"$src/platform/include" \
  -I"$src/common/include" "$work/seeds.cpp" "${libs[@]}" -ljbig -lcrypto -o "$work/seeds"
mkdir -p "$here/corpus/fuzz_langmon"
"$work/seeds" "$here/corpus/fuzz_langmon"
ls -l "$here/corpus/fuzz_langmon"
