// Per-page spool files: one page (header and data) per file in the job folder, named by the
// written-page index.
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <filesystem>

#include "nx/dbglog.h"
#include "nx/fdio.h"
#include "nx/sp-store.h"
#include "sp-private.h"

// Stores one page in its own file: the encoded header, then dataLen bytes of data. data may be
// null only when dataLen is 0. If a write fails after the file is created, a shorter file is left
// behind, and SP_ReadPageFile refuses it because its size does not match the header.
BOOL SP_WritePageFile(LPCWSTR folder, DWORD index, const SpoolPageHeader* header, const BYTE* data) {
  DbgScope scope("SP_WritePageFile");
  if (folder == nullptr || folder[0] == 0 || header == nullptr || (header->dataLen != 0 && data == nullptr)) {
    Dbg_LogError("SP_WritePageFile", "no job folder or no page to store");
    return FALSE;
  }
  const std::filesystem::path file = nx::sp::page_file_path(folder, index);
  // A file of that name from an earlier run is replaced, never appended to.
  nx::sp::Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.ok()) {
    Dbg_LogError("SP_WritePageFile", "create spool page file %s fail: is the job folder writable?",
                 file.c_str());
    return FALSE;
  }
  std::array<BYTE, SP_PAGE_HEADER_SIZE> head{};
  // The header is stored in the fixed little-endian layout, not as a raw copy of the struct.
  nx::encode_spool_page_header(*header, head);
  if (!nx::write_all(fd.get(), head.data(), head.size())) {
    Dbg_LogError("SP_WritePageFile", "write spool page header fail (%s): is the disk full?", file.c_str());
    return FALSE;
  }
  if (header->dataLen != 0 && !nx::write_all(fd.get(), data, header->dataLen)) {
    Dbg_LogError("SP_WritePageFile", "write spool page data fail (%s): is the disk full?", file.c_str());
    return FALSE;
  }
  return TRUE;
}

// Fills *header first, checks that the file size matches it, then optionally reads the data. With
// a null buffer it is a header-only query, for example to learn dataLen and allocate before a
// second call.
BOOL SP_ReadPageFile(LPCWSTR folder, DWORD index, SpoolPageHeader* header, BYTE* buffer, DWORD bufferSize) {
  DbgScope scope("SP_ReadPageFile");
  if (folder == nullptr || header == nullptr) return FALSE;
  const std::filesystem::path file = nx::sp::page_file_path(folder, index);
  nx::sp::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) {
    Dbg_LogError("SP_ReadPageFile", "open spool page file %s fail", file.c_str());
    return FALSE;
  }
  std::array<BYTE, SP_PAGE_HEADER_SIZE> head{};
  if (!nx::sp::read_all(fd.get(), head.data(), head.size())) {
    Dbg_LogError("SP_ReadPageFile", "read spool page header fail (%s)", file.c_str());
    return FALSE;
  }
  *header = nx::decode_spool_page_header(head);
  struct stat st {};
  // The file must hold exactly the header plus the announced data. With dataLen 1000, the size
  // must be SP_PAGE_HEADER_SIZE + 1000, so a cut-short or overlong file is refused before anything
  // is copied into the buffer.
  if (::fstat(fd.get(), &st) != 0 ||
      static_cast<unsigned long long>(st.st_size) !=
          SP_PAGE_HEADER_SIZE + static_cast<unsigned long long>(header->dataLen)) {
    Dbg_LogError("SP_ReadPageFile", "spool page file %s is damaged: %u data bytes announced", file.c_str(),
                 static_cast<unsigned>(header->dataLen));
    return FALSE;
  }
  if (buffer == nullptr) return TRUE;
  // When this fails, *header has already been filled, so a caller can read dataLen from it.
  if (bufferSize < header->dataLen) {
    Dbg_LogError("SP_ReadPageFile", "buffer to small %d / %d", static_cast<int>(bufferSize),
                 static_cast<int>(header->dataLen));
    return FALSE;
  }
  if (!nx::sp::read_all(fd.get(), buffer, header->dataLen)) {
    Dbg_LogError("SP_ReadPageFile", "read spool page data fail (%s)", file.c_str());
    return FALSE;
  }
  return TRUE;
}
