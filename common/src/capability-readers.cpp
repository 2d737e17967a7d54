// Reading the stored capability items back into the feature mask and the offered marks of the
// paper, media and tray tables.
#include "nx/capability-readers.h"

#include <algorithm>
#include <array>
#include <span>

#include "nx/capability.h"
#include "nx/dbglog.h"
#include "nx/feature.h"

namespace {

// An item holds at most 520 bytes, so never more than 104 "%4d|" numbers.
constexpr DWORD kMaxValues = 104;

// Only the first `count` entries of `values` are valid, and `has` searches only those. The
// zero-filled tail can therefore never produce a false match for the value 0.
struct Item {
  std::array<LONG, kMaxValues> values{};
  DWORD count = 0;
  [[nodiscard]] bool has(LONG v) const {
    return std::find(values.begin(), values.begin() + count, v) != values.begin() + count;
  }
};

// Passes kMaxValues as the capacity, so at most 104 numbers are copied. Cap_GetCapability sets
// count to 0 before reading, so a failed or refused read gives an empty Item.
Item read(HANDLE h, int item) {
  Item out;
  Cap_GetCapability(h, out.values.data(), &out.count, item, kMaxValues);
  return out;
}

}  // namespace

WORD GetFeatureCapability(HANDLE hPrinter) {
  DbgScope scope("GetFeatureCapability");
  const Item f = read(hPrinter, nx::cap_item::kFeature);
  // Only the `count` numbers actually read are handed to printer_feature_word, not the whole
  // array.
  const WORD mask = nx::printer_feature_word(std::span<const LONG>(f.values.data(), f.count));
  Dbg_Log("GetFeatureCapability", "PrinterFeature = %x", mask);
  return mask;
}

void GetPaperCapability(HANDLE hPrinter, std::span<PAPERFORMAT> paperTable) {
  DbgScope scope("GetPaperCapability");
  const Item p = read(hPrinter, nx::cap_item::kPaper);
  // An empty or unreadable item leaves every status mark as it was, rather than marking all
  // entries as not offered.
  if (p.count == 0) return;
  for (PAPERFORMAT& entry : paperTable) {
    // A code of 0 ends the table, so rows after it are not visited.
    if (entry.code == 0) break;
    // The type is compared without the feed bit and matches whether the list holds it with or
    // without that bit. For example, an entry whose type is T|bit is offered if the list has T or
    // T|bit.
    const LONG type = entry.paper_type & ~PAPER_TYPE_FEED_BIT;
    const bool offered = p.has(type) || p.has(type | PAPER_TYPE_FEED_BIT);
    // Only bit 0 of status is set or cleared; the other bits are kept.
    entry.status = static_cast<decltype(entry.status)>(offered ? (entry.status | 1) : (entry.status & ~1));
  }
}

void GetMediaCapability(HANDLE hPrinter, std::span<MEDIAINFO> mediaTable) {
  DbgScope scope("GetMediaCapability");
  const Item m = read(hPrinter, nx::cap_item::kMediaType);
  if (m.count == 0) return;
  for (MEDIAINFO& entry : mediaTable) {
    if (entry.code == 0) break;
    // Unlike the paper table, the whole status is replaced with 1 or 0.
    entry.status = m.has(entry.media) ? 1 : 0;
  }
}

void GetTrayCapability(HANDLE hPrinter, std::span<TRAYINFO> trayTable) {
  DbgScope scope("GetTrayCapability");
  Item t;
  t.values.fill(255);
  // The capacity here is 10, not kMaxValues, and only values[0] is used below.
  Cap_GetCapability(hPrinter, t.values.data(), &t.count, nx::cap_item::kTray, 10);
  if (t.count == 0) return;
  // At most seven rows are marked, whatever the table's size.
  const std::size_t rows = std::min<std::size_t>(trayTable.size(), 7);
  for (std::size_t i = 0; i < rows; ++i) {
    if (trayTable[i].code == 0) break;
    // Row 0 is always offered; row i is offered when i is at most the first number. For example,
    // if values[0] is 2, rows 0 to 2 get 1 and rows 3 to 6 get 0.
    trayTable[i].status = (i == 0 || static_cast<LONG>(i) <= t.values[0]) ? 1 : 0;
  }
}

LONG GetPPMCapability(HANDLE hPrinter) {
  DbgScope scope("GetPPMCapability");
  const Item s = read(hPrinter, nx::cap_item::kPPM);
  // Returns the first number read, or 0 when the item is empty or cannot be read.
  return s.count > 0 ? s.values[0] : 0;
}
