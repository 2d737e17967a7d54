// The cell grid of an N-up sheet and the page order of each layout style.
#include <array>

#include "nx/dbglog.h"
#include "nx/nup.h"
#include "nx/settings-record.h"

namespace {

// Styles: 1 left to right, top to bottom; 2 top to bottom, left to right; 3 right to left, top to
// bottom; 4 top to bottom, right to left. Each row lists, cell by cell in row-major order, the
// page placed there.
template <std::size_t N>
using Styles = std::array<std::array<BYTE, N>, 4>;

constexpr Styles<2> kNup2Portrait = {{{0, 1}, {0, 1}, {1, 0}, {1, 0}}};   // "NUP2Layout_1", 2 x 1
constexpr Styles<2> kNup2Landscape = {{{0, 1}, {0, 1}, {0, 1}, {0, 1}}};  // "NUP2Layout_2", 1 x 2
constexpr Styles<4> kNup4 = {{{0, 1, 2, 3}, {0, 2, 1, 3}, {1, 0, 3, 2}, {2, 0, 3, 1}}};
constexpr Styles<6> kNup6Portrait = {  // 3 x 2
    {{0, 1, 2, 3, 4, 5}, {0, 2, 4, 1, 3, 5}, {2, 1, 0, 5, 4, 3}, {4, 2, 0, 5, 3, 1}}};
constexpr Styles<6> kNup6Landscape = {  // 2 x 3
    {{0, 1, 2, 3, 4, 5}, {0, 3, 1, 4, 2, 5}, {1, 0, 3, 2, 5, 4}, {3, 0, 4, 1, 5, 2}}};
constexpr Styles<9> kNup9 = {{{0, 1, 2, 3, 4, 5, 6, 7, 8},
                              {0, 3, 6, 1, 4, 7, 2, 5, 8},
                              {2, 1, 0, 5, 4, 3, 8, 7, 6},
                              {6, 3, 0, 7, 4, 1, 8, 5, 2}}};
constexpr Styles<16> kNup16 = {{{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
                                {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15},
                                {3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12},
                                {12, 8, 4, 0, 13, 9, 5, 1, 14, 10, 6, 2, 15, 11, 7, 3}}};

}  // namespace

const BYTE* Lib_GetNUPLayout(int orientation, DWORD NUP, DWORD layoutStyle) {
  const std::size_t s = (layoutStyle >= 1 && layoutStyle <= 4) ? layoutStyle - 1 : 0;
  const bool landscape = orientation == DMORIENT_LANDSCAPE;
  switch (NUP) {
    case 2:
      return landscape ? kNup2Landscape[s].data() : kNup2Portrait[s].data();
    case 4:
      return kNup4[s].data();
    case 6:
      return landscape ? kNup6Landscape[s].data() : kNup6Portrait[s].data();
    case 9:
      return kNup9[s].data();
    case 16:
      return kNup16[s].data();
    default:
      Dbg_LogError("Lib_GetNUPLayout", "Invalid NUP value");
      return nullptr;
  }
}

namespace nx {

NupGrid nup_grid(DWORD NUP, bool landscape, bool bookletSheet) {
  switch (NUP) {
    case 1:
      return {1, 1};
    case 2:
      return (landscape && !bookletSheet) ? NupGrid{1, 2} : NupGrid{2, 1};
    case 4:
      return {2, 2};
    case 6:
      return landscape ? NupGrid{2, 3} : NupGrid{3, 2};
    case 9:
      return {3, 3};
    case 16:
      return {4, 4};
    default:
      return {};
  }
}

}  // namespace nx
