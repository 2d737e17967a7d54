// Lookups on the paper and resolution tables.
#include "nx/paper-tables.h"

#include "ascii-private.h"

namespace nx {

using ascii::equal_ci;

// A name matches a row's full name, or the part before its first " (", compared
// case-insensitively. The first matching index is returned, and -1 when none matches.
int find_paper_by_name(std::string_view name) {
  for (std::size_t i = 0; i < kPaperKinds.size(); ++i) {
    const std::string_view full = kPaperKinds[i].name;
    const std::string_view shortName = full.substr(0, full.find(" ("));
    if (equal_ci(name, full) || equal_ci(name, shortName)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace nx

// Accepts a fixed-table code or either of its XL or PS shifted variants, and returns that row's
// index or -1. The search stops at the first code-0 row.
int ValidPaperFormat(int code) {
  for (std::size_t i = 0; i < nx::kFixedPaperTable.size() && nx::kFixedPaperTable[i].code != 0; ++i) {
    const int c = nx::kFixedPaperTable[i].code;
    if (code == c || code == c + PAPER_CODE_XL_OFFSET || code == c + PAPER_CODE_PS_OFFSET) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Only rows whose status bit 0 is set can match. When none matches the result is 1, not -1.
int Lib_LocatePaperFormatIdx(std::span<const PAPERFORMAT> table, int code) {
  for (std::size_t i = 0; i < table.size() && table[i].code != 0; ++i) {
    if (table[i].code == code && (table[i].status & 1) != 0) return static_cast<int>(i);
  }
  return 1;
}

// Only rows with flags bit 0 set take part. A dpi without a match gives index 0.
int LocateResTblInx(int dpi) {
  for (std::size_t i = 0; i < nx::kResolutions.size() && nx::kResolutions[i].code != 0; ++i) {
    if ((nx::kResolutions[i].flags & 1) != 0 && nx::kResolutions[i].code == dpi) return static_cast<int>(i);
  }
  return 0;
}

// Maps a print quality to the code of the first enabled row with that xdpi, and falls back to 600.
int LocateResCode(int printQuality) {
  for (std::size_t i = 0; i < nx::kResolutions.size() && nx::kResolutions[i].code != 0; ++i) {
    if ((nx::kResolutions[i].flags & 1) != 0 && nx::kResolutions[i].xdpi == printQuality) {
      return nx::kResolutions[i].code;
    }
  }
  return 600;
}

int Lres_LocatePaperType(std::span<const PAPERFORMAT> table, int code) {
  for (std::size_t i = 0; i < table.size() && table[i].code != 0; ++i) {
    if (table[i].code == code) return table[i].paper_type;
  }
  // An unknown code is returned unchanged as its own paper type.
  return code;
}

int Lres_LocatePaperCode(std::span<const PAPERFORMAT> table, int paperType) {
  for (std::size_t i = 0; i < table.size() && table[i].code != 0; ++i) {
    if (table[i].paper_type == paperType) return table[i].code;
  }
  // A paper type without a row gives 0.
  return 0;
}
