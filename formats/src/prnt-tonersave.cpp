// Simulated toner saving: for printers that cannot thin the toner themselves the driver thins every
// byte of the page through a fixed table before compression.
#include <chrono>

#include "nx/dbglog.h"
#include "nx/prnt-pagedata.h"

namespace {

// 1200 dpi: first the solid runs that would print as heavy strokes are replaced by fixed patterns,
// then pixels inside remaining runs of three are cleared. The order of the rules matters: each one
// works on the result of the one before.
constexpr BYTE thin_1200(BYTE v) {
  struct Replace {
    BYTE from, to;
  };
  constexpr Replace kReplace[] = {{15, 9},    {30, 18},   {31, 17},   {60, 36},   {62, 34},
                                  {63, 48},   {120, 72},  {124, 68},  {126, 96},  {239, 67},
                                  {240, 144}, {248, 136}, {252, 192}, {254, 194}, {255, 195}};
  for (const Replace& r : kReplace) {
    if (v == r.from) {
      v = r.to;
      break;
    }
  }
  struct Clear {
    BYTE when_all_set, mask;
  };
  constexpr Clear kClear[] = {{0xE0, 0x9F}, {0x70, 0xCF}, {0x0E, 0xF9},
                              {0x07, 0xFC}, {0x28, 0xEF}, {0x1C, 0xF7}};
  for (const Clear& c : kClear) {
    if ((v & c.when_all_set) == c.when_all_set) v = static_cast<BYTE>(v & c.mask);
  }
  return v;
}

// Other resolutions: each nibble on its own. The high nibble keeps the value 3 (a two-pixel run at
// the middle of the byte) while the low nibble thins it; that asymmetry is the printer's pattern.
constexpr BYTE thin_high_nibble(BYTE n) {
  switch (n) {
    case 6:
    case 7:
      return 4;
    case 12:
    case 14:
      return 8;
    case 15:
      return 9;
    default:
      return n;
  }
}
constexpr BYTE thin_low_nibble(BYTE n) {
  return n == 3 ? 2 : thin_high_nibble(n);
}

constexpr BYTE thin_600(BYTE v) {
  return static_cast<BYTE>((thin_high_nibble(static_cast<BYTE>(v >> 4)) << 4) |
                           thin_low_nibble(static_cast<BYTE>(v & 0x0F)));
}

template <BYTE (*Thin)(BYTE)>
constexpr nx::ByteTable make_table() {
  nx::ByteTable t{};
  for (int v = 0; v < 256; ++v) t[static_cast<std::size_t>(v)] = Thin(static_cast<BYTE>(v));
  return t;
}

// Built once at compile time rather than at every call: the tables depend on nothing else.
constexpr nx::ByteTable kTable1200 = make_table<thin_1200>();
constexpr nx::ByteTable kTable600 = make_table<thin_600>();

static_assert(kTable600[0xFF] == 0x99);
static_assert(kTable1200[0xFF] == 0xC3);

}  // namespace

nx::ByteTable nx::toner_save_table_1200() {
  return kTable1200;
}
nx::ByteTable nx::toner_save_table_600() {
  return kTable600;
}

void Prnt_SimulateTonerSaving_new(BYTE* bitmap, SIZE_T bytes, DWORD resolutionID) {
  DbgScope scope("Prnt_SimulateTonerSaving_new");
  if (bitmap == nullptr) return;
  const auto start = std::chrono::steady_clock::now();
  const nx::ByteTable& table = resolutionID == 1200 ? kTable1200 : kTable600;
  for (SIZE_T i = 0; i < bytes; ++i) bitmap[i] = table[bitmap[i]];
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  Dbg_Log("Prnt_SimulateTonerSaving_new", "out, compress using %f second", took.count());
}
