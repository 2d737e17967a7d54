// Detection of the test programs that drive the drivers (they need answers without side effects).
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

#include "ascii-private.h"
#include "nx/capability.h"
#include "nx/dbglog.h"

namespace {

constexpr std::array<std::string_view, 3> kDriverTestPrograms{"printdrvstress.exe",
                                                              "PrDeviceCapabilities.exe", "PGremlin2.exe"};
constexpr std::array<std::string_view, 1> kPrinterTestPrograms{"PrinterTest"};

using nx::ascii::starts_with_ci;

// The host executable's path; the link names the program even when it was started through
// another link or a relative path.
std::string host_executable() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace

namespace nx {

bool is_dtm_program(std::string_view executable, DtmCheck check) {
  const std::size_t slash = executable.find_last_of("/\\");
  const std::string_view name = slash == std::string_view::npos ? executable : executable.substr(slash + 1);
  if (check == DtmCheck::PrinterTest) {
    for (std::string_view p : kPrinterTestPrograms) {
      if (starts_with_ci(name, p)) return true;
    }
    return false;
  }
  for (std::string_view p : kDriverTestPrograms) {
    if (starts_with_ci(name, p)) {
      Dbg_Log("MISC_IsDTM", "DTM program %.*s call!", static_cast<int>(name.size()), name.data());
      return true;
    }
  }
  return false;
}

}  // namespace nx

BOOL MISC_IsDTM(DtmCheck check) {
  DbgScope scope("MISC_IsDTM");
  const std::string exe = host_executable();
  const std::size_t slash = exe.find_last_of('/');
  Dbg_Log("MISC_IsDTM", "ParentFileName = %s",
          exe.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
  const BOOL ret = nx::is_dtm_program(exe, check) ? TRUE : FALSE;
  Dbg_Log("MISC_IsDTM", "ret = %d", ret);
  return ret;
}
