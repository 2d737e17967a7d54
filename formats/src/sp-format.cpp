// The stored page header byte by byte, native paths of the spool files and whole reads.
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "nx/root.h"
#include "nx/sp-store.h"
#include "nx/strings.h"
#include "sp-private.h"

namespace nx {

using sp::get32;
using sp::put32;

// Each field goes to the byte offset it has in SpoolPageHeader and is written little-endian by
// put32, so the stored bytes do not depend on the host's byte order or on how it lays out the
// struct. The reserved field is always stored as 0.
void encode_spool_page_header(const SpoolPageHeader& h, std::span<BYTE, SP_PAGE_HEADER_SIZE> out) {
  BYTE* p = out.data();
  put32(p + offsetof(SpoolPageHeader, width), h.width);
  put32(p + offsetof(SpoolPageHeader, height), h.height);
  put32(p + offsetof(SpoolPageHeader, reserved), 0);
  put32(p + offsetof(SpoolPageHeader, BlackDotCount), h.BlackDotCount);
  put32(p + offsetof(SpoolPageHeader, compressedSize), h.compressedSize);
  put32(p + offsetof(SpoolPageHeader, dataLen), h.dataLen);
  put32(p + offsetof(SpoolPageHeader, fwPaper), h.fwPaper);
  p[offsetof(SpoolPageHeader, FirstPageOri)] = static_cast<BYTE>(h.FirstPageOri);
  p[offsetof(SpoolPageHeader, FirstPageOri) + 1] = static_cast<BYTE>(h.FirstPageOri >> 8);
}

// The reverse of encode_spool_page_header, with one difference: reserved is returned as stored
// rather than forced to 0. Starting from h{} leaves nothing uninitialised.
SpoolPageHeader decode_spool_page_header(std::span<const BYTE, SP_PAGE_HEADER_SIZE> in) {
  const BYTE* p = in.data();
  SpoolPageHeader h{};
  h.width = get32(p + offsetof(SpoolPageHeader, width));
  h.height = get32(p + offsetof(SpoolPageHeader, height));
  h.reserved = get32(p + offsetof(SpoolPageHeader, reserved));
  h.BlackDotCount = get32(p + offsetof(SpoolPageHeader, BlackDotCount));
  h.compressedSize = get32(p + offsetof(SpoolPageHeader, compressedSize));
  h.dataLen = get32(p + offsetof(SpoolPageHeader, dataLen));
  h.fwPaper = get32(p + offsetof(SpoolPageHeader, fwPaper));
  // Two bytes, low first: stored bytes 0x01, 0x02 give 0x0201.
  h.FirstPageOri = static_cast<WORD>(p[offsetof(SpoolPageHeader, FirstPageOri)] |
                                     p[offsetof(SpoolPageHeader, FirstPageOri) + 1] << 8);
  return h;
}

}  // namespace nx

namespace nx::sp {

std::filesystem::path native_path(LPCWSTR path) {
  return nx::map_windows_path(nx::to_utf8(path));
}

// The index becomes eight zero-padded decimal digits appended straight to the folder text, so
// index 7 gives "…00000007". No separator is added, so the file lands inside the folder only when
// the folder text ends with one.
std::filesystem::path page_file_path(LPCWSTR folder, DWORD index) {
  char name[16];
  std::snprintf(name, sizeof name, "%08u", static_cast<unsigned>(index));
  return nx::map_windows_path(nx::to_utf8(folder) + name);
}

// Keeps reading until every byte has arrived. An interrupted call is retried, while end of file
// (0) or any other error returns false. A file shorter than asked for is therefore a failure, not
// a short success.
bool read_all(int fd, void* data, std::size_t bytes) {
  auto* p = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t n = ::read(fd, p, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// Only a valid descriptor is closed; the -1 of a failed open is left alone.
Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace nx::sp
