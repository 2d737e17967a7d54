/*
 * Writes a whole buffer through a write-like call (::write when none is given), repeating short
 * writes, retrying on EINTR and reporting a zero-byte write as an EIO failure.
 */
#include "nx/fdio.h"

#include <unistd.h>

#include <cerrno>

namespace nx {

bool write_all(int fd, const void* data, std::size_t bytes, WriteCall call) {
  if (call == nullptr) call = ::write;
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t n = call(fd, p, bytes);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace nx
