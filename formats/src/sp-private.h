// Helpers shared by the spool page file sources: little-endian fields, whole reads on file
// descriptors (short reads and interrupted calls are continued) and descriptors closed by scope.
// Whole writes are nx::write_all.
#pragma once

#include <cstddef>

#include "nx/wintypes.h"

namespace nx::sp {

// A 32-bit little-endian field of a stored header.
inline void put32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}
inline DWORD get32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}

[[nodiscard]] bool read_all(int fd, void* data, std::size_t bytes);

// Closes the descriptor when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_;
};

}  // namespace nx::sp
