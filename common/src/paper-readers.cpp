// The readers that narrow the fixed tables to one printer model.
#include "nx/paper-readers.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "nx/bar-list.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/strings.h"

namespace {

// Turns the printer-data string into the numbers it lists, in list order, through
// nx::parse_bar_list; each fill function below walks them one at a time and stops at the first
// that finds its table full.
std::vector<LONG> list_values(LPCWSTR list) {
  return nx::parse_bar_list(nx::u16view(list));
}

// Rows a table can take before its end record; none when there is no room even for the end.
std::size_t row_capacity(std::size_t tableRows, std::size_t limit) {
  // For example, a 10-row span with a limit of 63 takes 9 rows plus the end record, and a 1-row
  // span takes none.
  return tableRows == 0 ? 0 : std::min(tableRows - 1, limit);
}

// Every record from `first` on becomes zero: the first of them ends the table, and none of the
// later ones keeps a paper or tray that an earlier, longer list had left there.
template <typename Record>
void end_table(std::span<Record> out, std::size_t first) {
  // When first equals out.size() (every row was filled) nothing is cleared; row_capacity keeps at
  // least one row for the end record whenever the span is not empty.
  for (std::size_t i = first; i < out.size(); ++i)
    std::memset(static_cast<void*>(&out[i]), 0, sizeof(Record));
}

// Only codes 285 and 286 are shifted. XL is tested before PS, so when a driver has both feature
// bits the XL offset wins.
SHORT paper_code_variant(SHORT code, DWORD driverFeature) {
  if (code != 285 && code != 286) return code;
  if (driverFeature & nx::drv_feature::kXL) return static_cast<SHORT>(code + PAPER_CODE_XL_OFFSET);
  if (driverFeature & nx::drv_feature::kPS) return static_cast<SHORT>(code + PAPER_CODE_PS_OFFSET);
  return code;
}

// Finds the code's row in nx::kTrayKinds and takes its XL or PS column, XL first when both bits
// are set. A code without a row, or a driver with neither bit, keeps the code unchanged.
SHORT tray_code_variant(SHORT code, DWORD driverFeature) {
  const bool xl = (driverFeature & nx::drv_feature::kXL) != 0;
  const bool ps = (driverFeature & nx::drv_feature::kPS) != 0;
  if (!xl && !ps) return code;
  for (const nx::TrayKind& k : nx::kTrayKinds) {
    if (k.code == code) return xl ? k.xl_code : k.ps_code;
  }
  return code;
}

}  // namespace

// Each list value carries a paper id in its low 8 bits and attribute bits above them. The id's top
// bit (0x80) marks the second feed type. The fixed table is searched up to its first code-0 row.
// Returns the number of papers stored, and the rows after them are zeroed.
int MISC_FillPaperFromINF(DWORD driverFeature, LPCWSTR list, std::span<PAPERFORMAT> out,
                          std::span<const PAPERFORMAT> fixed) {
  DbgScope scope("MISC_FillPaperFromINF");
  for (PAPERFORMAT& rec : out) rec.status = 0;
  // The span's last row is kept for the end record, and the count is also capped at
  // PAPER_TABLE_ROWS - 1.
  const std::size_t capacity = row_capacity(out.size(), PAPER_TABLE_ROWS - 1);
  std::size_t n = 0;
  for (LONG value : list_values(list)) {
    const DWORD v = static_cast<DWORD>(value);
    const SHORT id = static_cast<SHORT>(v & 0xFF);
    Dbg_Log("MISC_FillPaperFromINF", "Paper ID = %d", id);
    if (n >= capacity) {
      // Counting only papers that were stored: an unknown number early in the list does not cost
      // a later paper its place.
      Dbg_Log("MISC_FillPaperFromINF", "paper table full (%zu papers), the rest of the list is ignored", n);
      break;
    }
    const PAPERFORMAT* row = nullptr;
    for (std::size_t i = 0; i < fixed.size() && fixed[i].code != 0; ++i) {
      // An id matches a row with or without its 0x80 bit: value 0x185 gives id 133, which matches
      // paper_type 5 (5 + 128). It gets attrib 0x100 and feed_type 2.
      if (fixed[i].paper_type == id || fixed[i].paper_type + 128 == id) {
        row = &fixed[i];
        break;
      }
    }
    if (row == nullptr) continue;
    PAPERFORMAT& rec = out[n];
    // The whole fixed row is copied first, and then only the members that depend on the list value
    // or the driver are overwritten.
    rec = *row;
    // The id keeps its 0x80 bit here, so the stored paper_type can differ from the fixed row's by
    // 128.
    rec.paper_type = id;
    rec.attrib = v & ~DWORD{0xFF};
    rec.status = 1;
    rec.feed_type = (v & 0x80) != 0 ? 2 : 1;
    rec.code = paper_code_variant(rec.code, driverFeature);
    Dbg_Log("MISC_FillPaperFromINF", "feed_type = %d", rec.feed_type);
    Dbg_Log("MISC_FillPaperFromINF", "attrib %x", rec.attrib);
    ++n;
    Dbg_Log("MISC_FillPaperFromINF", "TurnOnCnt = %zu, support paper %d", n, rec.code);
  }
  end_table(out, n);
  return static_cast<int>(n);
}

// Works like the paper fill, but it builds each record from zero and takes only the code, NameID
// and tray from the fixed row. The tray code is mapped for the driver's XL or PS feature.
int FillTrayFromINF(DWORD driverFeature, LPCWSTR list, std::span<TRAYINFO> out,
                    std::span<const TRAYINFO> fixed) {
  DbgScope scope("FillTrayFromINF");
  const std::size_t capacity = row_capacity(out.size(), TRAY_TABLE_ROWS - 1);
  std::size_t n = 0;
  for (LONG value : list_values(list)) {
    const DWORD v = static_cast<DWORD>(value);
    const SHORT tray = static_cast<SHORT>(v & 0xFF);
    if (n >= capacity) {
      Dbg_Log("FillTrayFromINF", "tray table full (%zu trays), the rest of the list is ignored", n);
      break;
    }
    const TRAYINFO* row = nullptr;
    // Unlike the paper search, this scan does not stop at a code-0 row: it walks the whole span
    // and skips such rows.
    for (const TRAYINFO& f : fixed) {
      if (f.code != 0 && f.tray == tray) {
        row = &f;
        break;
      }
    }
    if (row == nullptr) continue;
    TRAYINFO& rec = out[n];
    rec = TRAYINFO{};
    rec.code = tray_code_variant(row->code, driverFeature);
    rec.NameID = row->NameID;
    rec.tray = row->tray;
    rec.attrib = v & ~DWORD{0xFF};
    rec.status = 1;
    ++n;
    Dbg_Log("FillTrayFromINF", "TurnOnCnt = %zu, support tray %d", n, rec.code);
  }
  end_table(out, n);
  return static_cast<int>(n);
}

// Media rows come from the built-in nx::kMediaKinds and not from a passed table, and no driver
// feature changes their code.
int FillMediatypeFromINF(LPCWSTR list, std::span<MEDIAINFO> out) {
  DbgScope scope("FillMediatypeFromINF");
  const std::size_t capacity = row_capacity(out.size(), MEDIA_TABLE_ROWS - 1);
  std::size_t n = 0;
  for (LONG value : list_values(list)) {
    const DWORD v = static_cast<DWORD>(value);
    const SHORT media = static_cast<SHORT>(v & 0xFF);
    Dbg_Log("FillMediatypeFromINF", "check media %d", media);
    if (n >= capacity) {
      Dbg_Log("FillMediatypeFromINF", "media table full (%zu types), the rest of the list is ignored", n);
      break;
    }
    const nx::MediaKind* row = nullptr;
    for (const nx::MediaKind& k : nx::kMediaKinds) {
      if (k.media == media) {
        row = &k;
        break;
      }
    }
    if (row == nullptr) continue;
    MEDIAINFO& rec = out[n];
    rec = MEDIAINFO{};
    rec.code = row->code;
    rec.NameID = row->NameID;
    rec.media = row->media;
    rec.attrib = v & ~DWORD{0xFF};
    rec.status = 1;
    ++n;
    Dbg_Log("FillMediatypeFromINF", "TurnOnCnt = %zu, support media %d", n, rec.code);
  }
  end_table(out, n);
  return static_cast<int>(n);
}

// Returns FALSE only when an output pointer is null. Otherwise both outputs are set from printer
// data, or from the defaults when the data is not there.
BOOL MISC_ReadCustomPaper(HANDLE hPrinter, LONG* width, LONG* length) {
  DbgScope scope("MISC_ReadCustomPaper");
  if (width == nullptr || length == nullptr) {
    Dbg_LogError("MISC_ReadCustomPaper", "no output for the custom size");
    return FALSE;
  }
  // The multiplication by ten is done in 64 bits so a large stored DWORD cannot wrap. The result
  // is clamped to LONG's maximum: 4294967295 gives LONG max, while 2159 gives 21590.
  const auto hundredths = [](DWORD tenths) {
    return static_cast<LONG>(std::min<long long>(tenths * 10LL, std::numeric_limits<LONG>::max()));
  };
  *width = hundredths(MISC_GetPrinterDataDWORD(hPrinter, PD_CUSTOM_WIDTH, CUSTOM_WIDTH_DEFAULT));
  *length = hundredths(MISC_GetPrinterDataDWORD(hPrinter, PD_CUSTOM_HEIGHT, CUSTOM_HEIGHT_DEFAULT));
  Dbg_Log("MISC_ReadCustomPaper", "custom width = %d", *width);
  Dbg_Log("MISC_ReadCustomPaper", "custom Length = %d", *length);
  return TRUE;
}

namespace nx {
namespace {

std::u16string read_list(HANDLE hPrinter, LPCWSTR name) {
  // The buffer has one element more than MAX_PATH and starts zeroed.
  WCHAR buffer[MAX_PATH + 1] = {};
  const DWORD n = MISC_GetPrinterDataString(hPrinter, name, buffer, MAX_PATH + 1);
  // The count is capped at MAX_PATH, so the string never reads past the buffer whatever the count
  // reports.
  return std::u16string(buffer, std::min<DWORD>(n, MAX_PATH));
}

}  // namespace

int read_printer_paper_table(HANDLE hPrinter, DWORD driverFeature, std::span<PAPERFORMAT> out) {
  // The list lives in a local string, so the pointer handed to the fill stays valid for the whole
  // call.
  const std::u16string list = read_list(hPrinter, PD_DRIVER_PAPER_FORMAT);
  return MISC_FillPaperFromINF(driverFeature, list.c_str(), out, kFixedPaperTable);
}

int read_printer_tray_table(HANDLE hPrinter, DWORD driverFeature, std::span<TRAYINFO> out) {
  const std::u16string list = read_list(hPrinter, PD_DRIVER_PAPER_TRAY);
  return FillTrayFromINF(driverFeature, list.c_str(), out, kFixedTrayTable);
}

int read_printer_media_table(HANDLE hPrinter, std::span<MEDIAINFO> out) {
  const std::u16string list = read_list(hPrinter, PD_DRIVER_MEDIA_TYPE);
  return FillMediatypeFromINF(list.c_str(), out);
}

}  // namespace nx
