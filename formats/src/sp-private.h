// Helpers shared by the spool page file sources: whole reads and writes on file descriptors (short
// reads and writes and interrupted calls are continued).
#pragma once

#include <cstddef>

#include "nx/wintypes.h"

namespace nx::sp {

[[nodiscard]] bool read_all(int fd, void* data, std::size_t bytes);
[[nodiscard]] bool write_all(int fd, const void* data, std::size_t bytes);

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
