// Spool store files and page files as they may be found on disk (the job-build store outlives the
// job and is named by printer data): the input is the file; every page it claims is looked up and
// read back. Nothing may be read outside the file or beyond a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nx/sp-store.h"
#include "nx/strings.h"

namespace {

// The folder of the store file, removed when the fuzzer exits.
char g_folder[] = "/tmp/nxfuzz-spool-XXXXXX";

void remove_work_folder() {
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

std::filesystem::path work_folder() {
  static const bool made = [] {
    if (mkdtemp(g_folder) == nullptr) return false;
    std::atexit(remove_work_folder);
    return true;
  }();
  return made ? std::filesystem::path(g_folder) : std::filesystem::path("/tmp");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path dir = work_folder();
  const std::filesystem::path store = dir / "store";
  {
    std::ofstream f(store, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::u16string name = nx::to_utf16(store.string());
  const LONG count = MISC_SP_GetPageCount(name.c_str());
  std::vector<BYTE> buffer(4096);
  for (LONG i = 0; i < count && i < 64; ++i) {
    DWORD paper = 0;
    const LONG len = MISC_SP_GetPageDataSize(name.c_str(), static_cast<DWORD>(i), &paper);
    SpoolPageHeader h{};
    if (len > 0 && static_cast<std::size_t>(len) <= buffer.size())
      (void)MISC_SP_GetPageData(name.c_str(), static_cast<DWORD>(i), &h, buffer.data(),
                                static_cast<DWORD>(buffer.size()));
  }
  // The same bytes as a page file "00000000" of a job folder.
  {
    std::ofstream f(dir / "00000000", std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::u16string folder = nx::to_utf16(dir.string() + "/");
  SpoolPageHeader h{};
  (void)SP_ReadPageFile(folder.c_str(), 0, &h, buffer.data(), static_cast<DWORD>(buffer.size()));
  return 0;
}
