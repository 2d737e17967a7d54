// Developer dumps of page images as BMP files, and freeing a page's bitmap.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "nx/alloc.h"
#include "nx/band.h"
#include "nx/bmp-file.h"
#include "nx/dbglog.h"
#include "nx/misc-path.h"
#include "nx/strings.h"

namespace {

// Bits per pixel of the page bitmap: gray pages have one byte per pixel.
int page_bits(const PageJob& job) {
  return (job.fmWidthBytes == job.fmWidth && job.fmWidth > 1) ? 8 : 1;
}

// A new, unused file name "p<page>-<n>.bmp" in `folder`, reserved by creating it empty
// (exclusively, so that two image threads never share a dump). Empty when none could be made.
std::string reserve_dump_name(const std::string& folder, DWORD page) {
  for (int n = 1; n <= 0xFFFF; ++n) {
    std::string path = folder + "p" + std::to_string(page) + "-" + std::to_string(n) + ".bmp";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  return {};
}

// Writes the page's rows bottom line first over the zeroed pixel data of a BMP made by
// iBitmap_CreateBMP, in blocks of the imaging budget.
bool write_rows(const PageJob& job, const std::string& path, int bits) {
  const SIZE_T stride = nx::bmp_stride(bits, job.fmWidth);
  const SIZE_T row_bytes = std::min(static_cast<SIZE_T>(job.fmWidthBytes), stride);
  const long offset = static_cast<long>(nx::kBmpHeadersSize + 4 * (bits == 1 ? 2 : 256));
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) return false;
  bool ok = std::fseek(f, offset, SEEK_SET) == 0;
  const SIZE_T block_lines = std::max<SIZE_T>(1, nx::kBmpBlockBudget / stride);
  BYTE* block =
      static_cast<BYTE*>(MemAlloc(std::min<SIZE_T>(block_lines, static_cast<SIZE_T>(job.fmHeight)) * stride));
  ok = ok && block != nullptr;
  for (LONG done = 0; ok && done < job.fmHeight;) {
    const LONG n = static_cast<LONG>(std::min<SIZE_T>(block_lines, static_cast<SIZE_T>(job.fmHeight - done)));
    for (LONG i = 0; i < n; ++i) {
      const LONG y = job.fmHeight - 1 - (done + i);  // file order: bottom line first
      BYTE* out = block + static_cast<SIZE_T>(i) * stride;
      std::fill(out + row_bytes, out + stride, BYTE{0});
      std::copy_n(job.fmBits + static_cast<SIZE_T>(y) * static_cast<SIZE_T>(job.fmWidthBytes), row_bytes,
                  out);
    }
    ok = std::fwrite(block, stride, static_cast<SIZE_T>(n), f) == static_cast<SIZE_T>(n);
    done += n;
  }
  MemFree(block);
  ok = (std::fclose(f) == 0) && ok;
  return ok;
}

}  // namespace

BOOL Band_SavePage(PageJob* lpJob, const char* what) {
  DbgScope scope("Band_SavePage");
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->fmWidth <= 0 || lpJob->fmHeight <= 0)
    return FALSE;
  WCHAR folder[MAX_PATH] = {};
  // The driver's temporary folder (where the debug log goes too).
  if (!MISC_GetPathName(folder, MAX_PATH, MISC_PATH_COMMON_DOCUMENTS)) {
    Dbg_LogError("Band_SavePage", "Create file fail!");
    return FALSE;
  }
  const std::string path = reserve_dump_name(nx::to_utf8(folder), lpJob->epPageIndex);
  if (path.empty()) {
    Dbg_LogError("Band_SavePage", "Create file fail!");
    return FALSE;
  }
  const int bits = page_bits(*lpJob);
  const int dpi = lpJob->PrintQuality > 0 ? lpJob->PrintQuality : static_cast<int>(lpJob->resolutionID);
  if (iBitmap_CreateBMP(nullptr, path.c_str(), bits, dpi, lpJob->fmWidth, lpJob->fmHeight) != nx::imgrc::ok ||
      !write_rows(*lpJob, path, bits)) {
    Dbg_LogError("Band_SavePage", "Create file fail!");
    std::remove(path.c_str());
    return FALSE;
  }
  Dbg_Log("Band_SavePage", "%s: %s", what != nullptr ? what : "page", path.c_str());
  return TRUE;
}

void Band_FreePageResource(PageJob* lpJob) {
  if (lpJob == nullptr) return;
  Dbg_Log("Band_FreePageResource", "free page %d memory", static_cast<int>(lpJob->epPageIndex));
  MemFree(lpJob->fmBits);
  lpJob->fmBits = nullptr;
  lpJob->fmSize = 0;
}
