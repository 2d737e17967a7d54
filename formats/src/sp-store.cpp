// Store files (the job-build store and the booklet file): many pages in one file behind an 8-byte
// file header, found by walking the page headers.
//
// Every access holds the file's lock (an in-process mutex and flock on the file), so that pages
// stored from several threads or processes never interleave; the page count in the file header
// is rewritten only after the page is complete, so a failed append leaves the store as it was.
#include "nx/sp-store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <mutex>

#include "nx/dbglog.h"
#include "nx/fdio.h"
#include "sp-private.h"

namespace {

// A single mutex for all store files, so in this process only one store access, on any file, runs
// at a time.
std::mutex g_store_mutex;  // guards every store file access of this process

using nx::sp::get32;
using nx::sp::put32;

// An open, locked store file and its size.
struct Store {
  // The member order matters. guard is taken before fd is flocked, and on destruction fd closes
  // first (dropping the flock) and only then is the mutex released.
  std::lock_guard<std::mutex> guard{g_store_mutex};
  nx::sp::Fd fd;
  off_t size = 0;
  // Readers take LOCK_EX as well, so a read never sees an append half done. If fstat fails, size
  // stays 0 and read_count then refuses the file.
  explicit Store(int descriptor) : fd(descriptor) {
    if (fd.ok()) {
      ::flock(fd.get(), LOCK_EX);
      struct stat st {};
      if (::fstat(fd.get(), &st) == 0) size = st.st_size;
    }
  }
};

// This moves the descriptor's offset, which is why MISC_SP_WritePageData seeks explicitly before
// each write.
bool pread_all(int fd, void* data, std::size_t bytes, off_t at) {
  return ::lseek(fd, at, SEEK_SET) == at && nx::sp::read_all(fd, data, bytes);
}

// Reads the file header: the page count, checked against the file.
bool read_count(const char* function, Store& s, DWORD* count) {
  // The file header holds the page count, then its own size. The size must equal
  // SP_STORE_HEADER_SIZE and the count may not exceed SP_STORE_MAX_PAGES; a file shorter than the
  // header fails at once.
  std::array<BYTE, SP_STORE_HEADER_SIZE> head{};
  if (s.size < static_cast<off_t>(SP_STORE_HEADER_SIZE) ||
      !pread_all(s.fd.get(), head.data(), head.size(), 0)) {
    Dbg_LogError(function, "read spool file header fail");
    return false;
  }
  *count = get32(head.data());
  if (get32(head.data() + 4) != SP_STORE_HEADER_SIZE || *count > SP_STORE_MAX_PAGES) {
    Dbg_LogError(function, "spool file header damaged (count %u, header size %u)",
                 static_cast<unsigned>(*count), static_cast<unsigned>(get32(head.data() + 4)));
    return false;
  }
  return true;
}

// Walks to page `index` (or to the end when index == count): *at gets the offset of its header.
bool seek_page(const char* function, Store& s, DWORD index, off_t* at, SpoolPageHeader* header) {
  // Pages have no index, so each page header's dataLen gives the step to the next one. With header
  // == nullptr, the walk stops at `index` without reading anything there, which is how the end of
  // the last counted page (index == count) is found. Example: pages of 100 and 50 data bytes put
  // the end at H + (P + 100) + (P + 50).
  off_t pos = SP_STORE_HEADER_SIZE;
  for (DWORD i = 0;; ++i) {
    if (i == index && header == nullptr) break;
    std::array<BYTE, SP_PAGE_HEADER_SIZE> head{};
    if (pos + static_cast<off_t>(SP_PAGE_HEADER_SIZE) > s.size ||
        !pread_all(s.fd.get(), head.data(), head.size(), pos)) {
      Dbg_LogError(function, "seek file pointer fail (page %u)", static_cast<unsigned>(i));
      return false;
    }
    const SpoolPageHeader h = nx::decode_spool_page_header(head);
    const off_t next = pos + static_cast<off_t>(SP_PAGE_HEADER_SIZE) + static_cast<off_t>(h.dataLen);
    // A page announcing more data than the file holds stops the walk, rather than sending a reader
    // past the end.
    if (next > s.size) {
      Dbg_LogError(function, "spool page %u is cut short: %u data bytes announced", static_cast<unsigned>(i),
                   static_cast<unsigned>(h.dataLen));
      return false;
    }
    if (i == index) {
      *header = h;
      break;
    }
    pos = next;
  }
  *at = pos;
  return true;
}

}  // namespace

// Appends one page. The steps run in order: create the header if the file is empty, find the end
// of the counted pages, write the page there, cut off any leftovers, and only then raise the
// count. A failure before the last step leaves the count unchanged, so the partly written page is
// ignored and overwritten next time.
BOOL MISC_SP_WritePageData(LPCWSTR storeFile, const SpoolPageHeader* header, const BYTE* data) {
  DbgScope scope("MISC_SP_WritePageData");
  if (storeFile == nullptr || storeFile[0] == 0 || header == nullptr ||
      (header->dataLen != 0 && data == nullptr))
    return FALSE;
  const std::filesystem::path file = nx::sp::native_path(storeFile);
  // No O_TRUNC: the pages already stored are kept.
  Store s(::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (!s.fd.ok()) {
    Dbg_LogError("MISC_SP_WritePageData", "create Spool file for read fail (%s)", file.c_str());
    return FALSE;
  }
  std::array<BYTE, SP_STORE_HEADER_SIZE> head{};
  // A new or empty file gets a header with count 0. The fresh descriptor is at offset 0, so the
  // header goes to the start.
  if (s.size == 0) {
    Dbg_Log("MISC_SP_WritePageData", "Create new spool file!");
    put32(head.data(), 0);
    put32(head.data() + 4, SP_STORE_HEADER_SIZE);
    if (!nx::write_all(s.fd.get(), head.data(), head.size())) {
      Dbg_LogError("MISC_SP_WritePageData", "write spool file header fail");
      return FALSE;
    }
    // s.size came from fstat before this write, so it is updated by hand for read_count's length
    // check.
    s.size = SP_STORE_HEADER_SIZE;
  }
  DWORD count = 0;
  if (!read_count("MISC_SP_WritePageData", s, &count)) return FALSE;
  off_t end = 0;
  // Using count as the index gives the offset just past the last counted page.
  if (!seek_page("MISC_SP_WritePageData", s, count, &end, nullptr)) return FALSE;
  std::array<BYTE, SP_PAGE_HEADER_SIZE> page{};
  nx::encode_spool_page_header(*header, page);
  // Bytes beyond the last counted page (a write that failed before) are overwritten.
  if (::lseek(s.fd.get(), end, SEEK_SET) != end) {
    Dbg_LogError("MISC_SP_WritePageData", "seek file pointer fail");
    return FALSE;
  }
  if (!nx::write_all(s.fd.get(), page.data(), page.size())) {
    Dbg_LogError("MISC_SP_WritePageData", "write spool page header fail: is the disk full?");
    return FALSE;
  }
  if (header->dataLen != 0 && !nx::write_all(s.fd.get(), data, header->dataLen)) {
    Dbg_LogError("MISC_SP_WritePageData", "write spool page data fail: is the disk full?");
    return FALSE;
  }
  const off_t new_end = end + static_cast<off_t>(SP_PAGE_HEADER_SIZE) + static_cast<off_t>(header->dataLen);
  // Stray bytes from an earlier failed append may reach past the new page. With 500 such bytes and
  // a new page taking 200, the last 300 are cut, so the file ends exactly at its last counted
  // page.
  if (new_end < s.size && ::ftruncate(s.fd.get(), new_end) != 0) {
    Dbg_LogError("MISC_SP_WritePageData", "write spool page data fail (truncate)");
    return FALSE;
  }
  if (::lseek(s.fd.get(), 0, SEEK_SET) != 0) {
    Dbg_LogError("MISC_SP_WritePageData", "llseek spool file start pos fail");
    return FALSE;
  }
  // The count is raised only once the page is fully written.
  put32(head.data(), count + 1);
  put32(head.data() + 4, SP_STORE_HEADER_SIZE);
  if (!nx::write_all(s.fd.get(), head.data(), head.size())) {
    Dbg_LogError("MISC_SP_WritePageData", "update spool file header fail");
    return FALSE;
  }
  return TRUE;
}

// index must be below the stored count. seek_page fills *header with that page's header, and with
// a null buffer only the header is returned. Otherwise the data is read from just after the page
// header.
BOOL MISC_SP_GetPageData(LPCWSTR storeFile, DWORD index, SpoolPageHeader* header, BYTE* buffer,
                         DWORD bufferSize) {
  DbgScope scope("MISC_SP_GetPageData");
  if (storeFile == nullptr || header == nullptr) return FALSE;
  const std::filesystem::path file = nx::sp::native_path(storeFile);
  Store s(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!s.fd.ok()) {
    Dbg_LogError("MISC_SP_GetPageData", "create Spool file for read fail (%s)", file.c_str());
    return FALSE;
  }
  DWORD count = 0;
  if (!read_count("MISC_SP_GetPageData", s, &count)) return FALSE;
  if (index >= count) {
    Dbg_LogError("MISC_SP_GetPageData", "index %d error, total pages %d", static_cast<int>(index),
                 static_cast<int>(count));
    return FALSE;
  }
  off_t at = 0;
  if (!seek_page("MISC_SP_GetPageData", s, index, &at, header)) return FALSE;
  if (buffer == nullptr) return TRUE;
  // *header is already filled when this fails.
  if (bufferSize < header->dataLen) {
    Dbg_LogError("MISC_SP_GetPageData", "buffer to small %d / %d", static_cast<int>(bufferSize),
                 static_cast<int>(header->dataLen));
    return FALSE;
  }
  if (!pread_all(s.fd.get(), buffer, header->dataLen, at + static_cast<off_t>(SP_PAGE_HEADER_SIZE))) {
    Dbg_LogError("MISC_SP_GetPageData", "read spool page data fail");
    return FALSE;
  }
  return TRUE;
}

// Returns 0 both on failure and for a page with no data. *paper is set only on success.
LONG MISC_SP_GetPageDataSize(LPCWSTR storeFile, DWORD index, DWORD* paper) {
  SpoolPageHeader h{};
  if (!MISC_SP_GetPageData(storeFile, index, &h, nullptr, 0)) return 0;
  if (paper != nullptr) *paper = h.fwPaper;
  return static_cast<LONG>(h.dataLen);
}

// Returns 0 for a missing or damaged file as well as for an empty store. The lock is still taken,
// so the count is never read during an append.
LONG MISC_SP_GetPageCount(LPCWSTR storeFile) {
  if (storeFile == nullptr || storeFile[0] == 0) return 0;
  const std::filesystem::path file = nx::sp::native_path(storeFile);
  Store s(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!s.fd.ok()) return 0;
  DWORD count = 0;
  if (!read_count("MISC_SP_GetPageCount", s, &count)) return 0;
  return static_cast<LONG>(count);
}
