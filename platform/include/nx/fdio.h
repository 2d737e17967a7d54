// Whole writes on file descriptors: the one loop every file and pipe writer of the project uses.
//
// write(2) may take fewer bytes than asked (pipes, sockets, a signal in the middle) or be
// interrupted before it takes any (EINTR); both are continued. A call that takes no bytes at all
// while bytes remain would repeat for ever, so it ends the write as a failure (errno EIO), as a
// failed call does (errno as the call left it).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace nx {

// The system call write_all makes; tests pass their own to script short, interrupted and empty
// writes.
using WriteCall = ssize_t (*)(int fd, const void* data, std::size_t bytes);

// Writes all `bytes` bytes of `data` to `fd`. True when every byte was taken; false with errno set
// otherwise (some bytes may have been written by then).
[[nodiscard]] bool write_all(int fd, const void* data, std::size_t bytes, WriteCall call = nullptr);

}  // namespace nx
