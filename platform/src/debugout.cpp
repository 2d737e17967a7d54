/*
 * Writes debug strings to standard error, only when NXPRINT_DEBUG is exactly "1", as one line per
 * call with a newline added if missing.
 */
#include "nx/debugout.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "nx/strings.h"

namespace nx {

bool debugger_output_enabled() {
  const char* v = std::getenv("NXPRINT_DEBUG");
  return v && std::strcmp(v, "1") == 0;
}

}  // namespace nx

void OutputDebugStringA(LPCSTR lpOutputString) {
  if (!nx::debugger_output_enabled()) return;
  std::string line = lpOutputString ? lpOutputString : "";
  if (line.empty() || line.back() != '\n') line += '\n';
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    // An interrupted write is retried; any other error or a zero-byte write drops the rest of the
    // line.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void OutputDebugStringW(LPCWSTR lpOutputString) {
  // Wide strings are converted to UTF-8 and go the same way.
  OutputDebugStringA(nx::to_utf8(lpOutputString).c_str());
}
