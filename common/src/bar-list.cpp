// The "%4d|" number lists of the printer data.
#include "nx/bar-list.h"

#include <cstdio>
#include <limits>

namespace nx {
namespace {

bool is_blank(char16_t c) {
  return c == u' ' || c == u'\t';
}

// One piece between separators as a 32-bit decimal number, blanks around it allowed.
//
// The lists are written by our own installation and capability code, so a piece that is not a
// number means a damaged value. Reading it as 0 (as a plain text-to-number call would) turns
// damage into a real code: 0 is the manual tray, and in "DefaultDM" every later value would be
// taken for the wrong setting. Stopping at the damage keeps the values read so far and nothing
// invented.
bool parse_piece(std::u16string_view piece, LONG& value) {
  std::size_t i = 0;
  while (i < piece.size() && is_blank(piece[i])) ++i;
  std::size_t j = piece.size();
  while (j > i && is_blank(piece[j - 1])) --j;
  piece = piece.substr(i, j - i);
  bool negative = false;
  if (!piece.empty() && (piece[0] == u'-' || piece[0] == u'+')) {
    negative = piece[0] == u'-';
    piece.remove_prefix(1);
  }
  if (piece.empty()) return false;
  long long v = 0;
  for (char16_t c : piece) {
    if (c < u'0' || c > u'9') return false;
    v = v * 10 + (c - u'0');
    if (v > static_cast<long long>(std::numeric_limits<LONG>::max()) + 1) return false;
  }
  if (negative) v = -v;
  if (v < std::numeric_limits<LONG>::min() || v > std::numeric_limits<LONG>::max()) return false;
  value = static_cast<LONG>(v);
  return true;
}

}  // namespace

std::vector<LONG> parse_bar_list(std::u16string_view list, int* stopped_at) {
  std::vector<LONG> values;
  if (stopped_at != nullptr) *stopped_at = -1;
  int index = 0;
  for (std::size_t bar = list.find(u'|'); bar != std::u16string_view::npos; bar = list.find(u'|'), ++index) {
    LONG v = 0;
    if (!parse_piece(list.substr(0, bar), v)) {
      if (stopped_at != nullptr) *stopped_at = index;
      break;
    }
    values.push_back(v);
    list.remove_prefix(bar + 1);
  }
  return values;
}

std::u16string format_bar_list(std::span<const LONG> values) {
  std::u16string out;
  for (LONG v : values) {
    char buf[16];
    const int n = std::snprintf(buf, sizeof buf, "%4d|", static_cast<int>(v));
    for (int i = 0; i < n; ++i) out.push_back(static_cast<char16_t>(buf[i]));
  }
  return out;
}

}  // namespace nx
