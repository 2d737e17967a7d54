// Booklet pages into the booklet file while the job is drawn, and their page order back out.
//
// The pages come from the image threads, which finish in any order and may finish together. The
// file's pages are found by walking them from the start, so concurrent appends would corrupt it
// and appends in finishing order would impose the wrong pages. Each append therefore holds one
// lock, and the page number of every stored page is kept beside the file's name until the
// imposition asks for the order. (The other way, appending only from the output steps, which run
// in page order, would hold every booklet page in memory until all earlier pages are done.)
#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>
#include <string>
#include <utility>

#include "nx/booklet.h"
#include "nx/dbglog.h"
#include "nx/sp.h"
#include "nx/strings.h"

namespace {

struct StoredOrder {
  std::mutex mutex;                                    // guards files and every append
  std::map<std::u16string, std::vector<DWORD>> files;  // page numbers by position, per booklet file
};

StoredOrder& stored() {
  static StoredOrder s;
  return s;
}

}  // namespace

namespace nx {

BOOL booklet_store_page(const PageJob* lpJob) {
  if (lpJob == nullptr || lpJob->fmBits == nullptr || lpJob->SpoolBookletFile[0] == 0) return FALSE;
  SpoolPageHeader h{};
  h.width = static_cast<DWORD>(lpJob->fmWidth);
  h.height = static_cast<DWORD>(lpJob->fmHeight);
  h.dataLen = static_cast<DWORD>(lpJob->fmHeight) * static_cast<DWORD>((lpJob->fmWidth + 7) / 8);
  if (static_cast<SIZE_T>(h.dataLen) > lpJob->fmSize) return FALSE;
  h.fwPaper = static_cast<DWORD>(static_cast<WORD>(lpJob->PrinterPaper));
  StoredOrder& s = stored();
  std::lock_guard lock(s.mutex);
  if (!MISC_SP_WritePageData(lpJob->SpoolBookletFile, &h, lpJob->fmBits)) return FALSE;
  s.files[std::u16string(u16view(lpJob->SpoolBookletFile))].push_back(lpJob->epPageIndex);
  return TRUE;
}

std::vector<DWORD> booklet_page_order(const WCHAR* bookletFile, DWORD storedPages) {
  std::vector<DWORD> positions(storedPages);
  std::iota(positions.begin(), positions.end(), 0u);
  StoredOrder& s = stored();
  std::lock_guard lock(s.mutex);
  const auto it = s.files.find(std::u16string(u16view(bookletFile)));
  if (it == s.files.end() || it->second.size() != storedPages) return positions;
  const std::vector<DWORD>& page = it->second;
  std::stable_sort(positions.begin(), positions.end(), [&](DWORD a, DWORD b) { return page[a] < page[b]; });
  return positions;
}

void booklet_forget(const WCHAR* bookletFile) {
  StoredOrder& s = stored();
  std::lock_guard lock(s.mutex);
  s.files.erase(std::u16string(u16view(bookletFile)));
}

}  // namespace nx
