// A stand-in for the pay-print program, for the end-to-end tests: it reads the blocks the driver
// wrote, notes what it read, and answers in "orderInfo" as the pay-print service would.
//   NXTEST_ATM_SEEN   file that receives the "printInfo" and "loginInfo" texts, one per line
//   NXTEST_ATM_ANSWER the answer written into "orderInfo"
//   NXTEST_ATM_HANG=1 never answer and never end (the driver's wait runs out)
// Started as the batch program ("-f ANSWER-FILE -n DOCUMENT"), it writes NXTEST_ATM_BAT_ANSWER
// into the answer file instead, and notes its arguments in NXTEST_ATM_SEEN. Started with other
// arguments (standing in for the status monitor), it only adds them as a line to NXTEST_ATM_SEEN.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nx/shmem.h"

namespace {

constexpr std::size_t kBlock = 4096;

std::string read_block(const char16_t* name) {
  HANDLE h = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (h == nullptr) return "(missing)";
  std::string text;
  if (const auto* view = static_cast<const char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, kBlock))) {
    text.assign(view, strnlen(view, kBlock));
    UnmapViewOfFile(view);
  }
  CloseHandle(h);
  return text;
}

bool write_block(const char16_t* name, const std::string& text) {
  HANDLE h = OpenFileMapping(FILE_MAP_ALL_ACCESS, FALSE, name);
  if (h == nullptr) return false;
  auto* view = static_cast<char*>(MapViewOfFile(h, FILE_MAP_ALL_ACCESS, 0, 0, kBlock));
  if (view != nullptr) {
    std::memset(view, 0, kBlock);
    std::memcpy(view, text.data(), std::min(text.size(), kBlock - 1));
    UnmapViewOfFile(view);
  }
  CloseHandle(h);
  return view != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "-f") == 0 && std::strcmp(argv[3], "-n") == 0) {
    if (const char* seen = std::getenv("NXTEST_ATM_SEEN")) {
      if (std::FILE* f = std::fopen(seen, "w")) {
        std::fprintf(f, "-n %s\n", argv[4]);
        std::fclose(f);
      }
    }
    const char* answer = std::getenv("NXTEST_ATM_BAT_ANSWER");
    std::FILE* out = std::fopen(argv[2], "w");
    if (out == nullptr) return 2;
    if (answer != nullptr) std::fputs(answer, out);
    std::fclose(out);
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "-f") != 0) {
    if (const char* seen = std::getenv("NXTEST_ATM_SEEN")) {
      if (std::FILE* f = std::fopen(seen, "a")) {
        for (int i = 1; i < argc; ++i) std::fprintf(f, "%s%s", argv[i], i + 1 < argc ? " " : "\n");
        std::fclose(f);
      }
    }
    return 0;
  }
  if (const char* hang = std::getenv("NXTEST_ATM_HANG"); hang != nullptr && hang[0] == '1') {
    for (;;) pause();
  }
  if (const char* seen = std::getenv("NXTEST_ATM_SEEN")) {
    if (std::FILE* f = std::fopen(seen, "w")) {
      std::fprintf(f, "%s\n%s\n%s\n", read_block(u"printInfo").c_str(), read_block(u"loginInfo").c_str(),
                   read_block(u"orderInfo").c_str());
      std::fclose(f);
    }
  }
  const char* answer = std::getenv("NXTEST_ATM_ANSWER");
  if (answer != nullptr && !write_block(u"orderInfo", answer)) return 2;
  return 0;
}
