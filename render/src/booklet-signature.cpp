// Signatures of a booklet: which pages share a sheet side, and how many sides a job gives.
#include <algorithm>

#include "nx/booklet.h"

namespace nx {

std::vector<DWORD> booklet_signature(DWORD E) {
  std::vector<DWORD> table;
  table.reserve(E);
  for (DWORD i = 0; i < E / 4; ++i) {
    const DWORD f = 2 * i;
    table.insert(table.end(), {E - 1 - f, f, f + 1, E - 2 - f});
  }
  return table;
}

DWORD booklet_need_sides(DWORD inPages, DWORD E) {
  if (E == 0) return 0;
  const DWORD rest = inPages % E;
  const DWORD last = rest > E / 2 ? E / 2 : (rest + 1) / 2 * 2;
  return inPages / E * (E / 2) + last;
}

DWORD booklet_signature_pages(DWORD inPages, bool allAtOnce, DWORD sheetsPerGroup) {
  const DWORD d = (inPages + 3) / 4 * 4;
  // No sheets per group gives no signature size: the whole job becomes one signature, as with
  // all pages at once, rather than refusing to print the job at its end.
  if (allAtOnce || sheetsPerGroup == 0) return d;
  return std::min(d, 4 * sheetsPerGroup);
}

}  // namespace nx
