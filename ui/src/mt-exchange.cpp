// The settings exchange with the core driver's record of the XL and PS classes: the fields the
// two records share, mapped both ways; every other byte of the core record is left as it is.
#include <algorithm>
#include <array>
#include <cstring>

#include "nx/feature.h"
#include "nx/paper-tables.h"
#include "nx/strings.h"
#include "nx/uidrv-data.h"
#include "ui-private.h"

namespace {

namespace f = nx::drv_feature;

// Offsets of the core record.
enum : std::size_t {
  // Byte offsets from the start of the core record, which begins with a DEVMODEW; several lie at
  // odd offsets, so every access goes byte by byte through Core.
  kWMReserved = 364,
  kRotate = 384,
  kCollate = 386,
  kScale = 388,
  kScaleTarget = 390,
  kTargetLength = 392,
  kTargetWidth = 394,
  kBooklet = 396,
  kNupBorder = 398,
  kNupCount = 400,
  kWMType = 412,
  kWMPosX = 416,
  kWMPosY = 420,
  kWMPages = 424,
  kResolution = 426,
  kWMFileName = 428,
  kWMWidth = 620,
  kWMLength = 624,
  kWMColor = 628,
  kWMBold = 632,
  kWMItalic = 634,
  kWMPlacement = 636,
  kMediaTypeIndex = 1724,
  kBlackText = 1802,
  kNumColors = 1804,
  kNupOrder = 1808,
  kReverseOrder = 1810,
  kBrightness = 1816,
  kNupZero = 1946,
  kPaperCode = 1972,
  kPelsX = 1974,
  kPelsY = 1978,
  kPageColl = 1988,
  kNup72 = 1998,
  kTonerSaving = 3881,
  kNegative = 3885,
  kDensity = 3889,
  kWmName = 3893,
  kWmString = 4021,
  kWMBGEnable = 4541,
  kDuplexEx = 4549,
  kDuplexEnable = 4551,
  kDummyPaperScale = 4553,
  kSecuryEnable = 4555,
  kSecuryMode = 4557,
  kAccountingEnable = 4559,
  kActName = 4560,
  kActPWD = 4618,
  kSecID = 4676,
  kSecPassWord = 4744,
  kSecRemoveFile = 4778,
  kPJLTimeOut = 4782,
  kDriverVersion = 4784,
};
constexpr std::size_t kWMFileNameChars = 96;
// These asserts tie each text field's length to the offset that follows it, e.g. 428 + 96 × 2 =
// 620; moving one offset means keeping them true.
static_assert(kWMFileName + kWMFileNameChars * 2 == kWMWidth);
static_assert(kWmName + 64 * 2 == kWmString && kWmString + 260 * 2 == kWMBGEnable);
static_assert(kActName + 29 * 2 == kActPWD && kActPWD + 29 * 2 == kSecID && kSecID + 34 * 2 == kSecPassWord &&
              kSecPassWord + 17 * 2 == kSecRemoveFile);
// The minimum record size reaches just past the first character of the driver version text.
static_assert(CORE_RECORD_MIN_SIZE == kDriverVersion + 2);

// Little-endian access at any offset; the callers checked the record's size once.
struct Core {
  BYTE* p;
  // The low byte comes first: bytes 0x2C, 0x01 give 300.
  [[nodiscard]] int16_t i16(std::size_t at) const { return static_cast<int16_t>(p[at] | p[at + 1] << 8); }
  [[nodiscard]] uint32_t u32(std::size_t at) const {
    return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24;
  }
  [[nodiscard]] int32_t i32(std::size_t at) const { return static_cast<int32_t>(u32(at)); }
  void put16(std::size_t at, int v) const {
    p[at] = static_cast<BYTE>(v);
    p[at + 1] = static_cast<BYTE>(v >> 8);
  }
  // Taking int64_t lets both unsigned 32-bit values and negative ints be stored as their low 32
  // bits.
  void put32(std::size_t at, int64_t v) const {
    for (int i = 0; i < 4; ++i) p[at + i] = static_cast<BYTE>(static_cast<uint64_t>(v) >> (8 * i));
  }
  // A text of at most `chars` - 1 characters; false when it has no terminator inside.
  bool text(std::size_t at, std::size_t chars, WCHAR* out) const {
    for (std::size_t i = 0; i < chars; ++i) {
      out[i] = static_cast<WCHAR>(i16(at + 2 * i));
      if (out[i] == 0) {
        std::fill(out + i, out + chars, WCHAR{0});
        return true;
      }
    }
    return false;
  }
  // Exactly `chars` units are always written and the last is always zero, so with 4 units "abcdef"
  // is stored as "abc" plus a zero; everything after the first zero is zero.
  void put_text(std::size_t at, std::size_t chars, const WCHAR* in) const {
    bool ended = false;
    for (std::size_t i = 0; i < chars; ++i) {
      const WCHAR c = ended || i + 1 == chars ? WCHAR{0} : in[i];
      ended = ended || c == 0;
      put16(at + 2 * i, c);
    }
  }
};

// A working-record text field at its byte offset (several lie at odd offsets).
WCHAR* pdm_text(ENVIRONMENT* env, std::size_t offset) {
  return reinterpret_cast<WCHAR*>(reinterpret_cast<BYTE*>(&env->pdm) + offset);
}

// Copies between a core text and a working text without ever handing out a misaligned pointer.
void core_to_pdm_text(const Core& c, std::size_t at, ENVIRONMENT* env, std::size_t offset,
                      std::size_t chars) {
  std::array<WCHAR, 260> tmp{};
  // A core text with no terminator inside the field leaves the working field unchanged; `chars`
  // must not exceed 260.
  if (!c.text(at, chars, tmp.data())) return;
  std::memcpy(pdm_text(env, offset), tmp.data(), chars * sizeof(WCHAR));
}
void pdm_to_core_text(const Core& c, std::size_t at, ENVIRONMENT* env, std::size_t offset,
                      std::size_t chars) {
  std::array<WCHAR, 260> tmp{};
  std::memcpy(tmp.data(), pdm_text(env, offset), chars * sizeof(WCHAR));
  // Forcing the last unit to zero cuts an unterminated working text to `chars` - 1 characters.
  tmp[chars - 1] = 0;
  c.put_text(at, chars, tmp.data());
}
// Counts the units before the first zero pair of bytes; returns `chars` when the field has no
// terminator.
std::size_t text_length(const ENVIRONMENT* env, std::size_t offset, std::size_t chars) {
  const BYTE* p = reinterpret_cast<const BYTE*>(&env->pdm) + offset;
  for (std::size_t i = 0; i < chars; ++i)
    if (p[2 * i] == 0 && p[2 * i + 1] == 0) return i;
  return chars;
}

std::span<const PAPERFORMAT> paper_table(const UIDATA* ui) {
  return ui != nullptr ? std::span<const PAPERFORMAT>(ui->PaperTable)
                       : std::span<const PAPERFORMAT>(nx::kFixedPaperTable);
}

// A zero code ends the table; returns null when the code isn't found before that.
const PAPERFORMAT* find_paper(const UIDATA* ui, int code) {
  for (const PAPERFORMAT& p : paper_table(ui)) {
    if (p.code == 0) break;
    if (p.code == code) return &p;
  }
  return nullptr;
}

bool is_dummy_paper(const UIDATA* ui, int code) {
  const PAPERFORMAT* p = find_paper(ui, code);
  return p != nullptr && (p->attrib & PAPER_ATTRIB_DUMMY) != 0;
}

// Falls back to `code` itself when the located index is negative or beyond the table.
SHORT located_code(const UIDATA* ui, int code) {
  const std::span<const PAPERFORMAT> table = paper_table(ui);
  const int idx = Lib_LocatePaperFormatIdx(table, code);
  return idx >= 0 && static_cast<std::size_t>(idx) < table.size() ? table[static_cast<std::size_t>(idx)].code
                                                                  : static_cast<SHORT>(code);
}

bool manual_feed_source(DWORD feature, int source) {
  // Source 258 is the manual feed only with the XL feature bit, and 259 only with the PS bit.
  return ((feature & f::kXL) && source == 258) || ((feature & f::kPS) && source == 259);
}

bool valid_nup(int64_t n) {
  return n == 1 || n == 2 || n == 4 || n == 6 || n == 9 || n == 16;
}

}  // namespace

// Reads the core record into the working record. Most fields are copied only when the core value
// is in its accepted set, so an unexpected value leaves the working field as it was. Returns FALSE
// only for a null pointer or a short record.
BOOL MT2NOX(BYTE* pCore, std::size_t cbCore, ENVIRONMENT* pWork, const UIDATA* ui) {
  nx::ui::LogScope scope("MT2NOX");
  if (pCore == nullptr || pWork == nullptr || cbCore < CORE_RECORD_MIN_SIZE) {
    Dbg_LogError("MT2NOX", "core record of %zu bytes is too short", cbCore);
    return FALSE;
  }
  const Core c{pCore};
  const DEVMODEW& core = *reinterpret_cast<const DEVMODEW*>(pCore);
  PRIVDEVMODE& w = pWork->pdm;
  const DWORD feature = ui != nullptr ? ui->DriverFeature : 0;

  w.QualityMode = 0;
  w.Rotate180 = c.i16(kRotate) != 0 ? 1 : 0;
  const int order = c.i16(kReverseOrder);
  // For a manual feed source, only the four codes NOX2MT writes change ReverseOrder (48 and 56
  // turn it on, 272 and 304 off); any other value keeps it.
  if (manual_feed_source(feature, core.dmDefaultSource)) {
    if (order == 48 || order == 56) w.ReverseOrder = 1;
    if (order == 272 || order == 304) w.ReverseOrder = 0;
  } else {
    w.ReverseOrder = order != 0 ? 1 : 0;
  }

  const int scale = c.i16(kScale), target = c.i16(kScaleTarget);
  // Scale 1, 33 or 129 means fit to page, but only when DummyPaperScale is 0, and only 1 centres
  // the image. Otherwise the target is a ratio: a target of 0 gives ScaleOption 0 and a ratio of
  // 100.
  if ((scale == 1 || scale == 33 || scale == 129) && c.i16(kDummyPaperScale) == 0) {
    w.ScaleOption = 1;
    w.ScaleToPage = located_code(ui, target);
    w.CenterImage = scale == 1 ? 1 : 0;
  } else {
    w.ScaleOption = target != 0 ? 2 : 0;
    // A dummy paper size always maps the page to code 9.
    w.ScaleToPage = is_dummy_paper(ui, core.dmPaperSize) ? 9 : located_code(ui, target);
    w.ScaleRatio = static_cast<SHORT>(target != 0 ? target : 100);
    w.CenterImage = scale == 66 ? 1 : 0;
  }

  const int32_t nup = c.i32(kNupCount);
  if (valid_nup(nup)) w.NUP = static_cast<DWORD>(nup);
  const int nupOrder = c.i16(kNupOrder);
  if (valid_nup(nup) && nup > 1) {
    // Core borders 0, 1 and 4 map to 0, 1 and 2; any other value keeps the working border.
    switch (c.i16(kNupBorder)) {
      case 0:
        w.NUPBorder = 0;
        break;
      case 1:
        w.NUPBorder = 1;
        break;
      case 4:
        w.NUPBorder = 2;
        break;
      default:
        break;
    }
    if (nup == 2) {
      // For 2-up, an orientation other than 1 or an order of 0 gives style 1, orientation 1 with
      // order 1 gives 3, and anything else keeps the style.
      if (core.dmOrientation != 1 || nupOrder == 0)
        w.NUPLayoutStyle = 1;
      else if (nupOrder == 1)
        w.NUPLayoutStyle = 3;
    } else {
      switch (nupOrder) {
        case 0:
          w.NUPLayoutStyle = 1;
          break;
        case 2:
          w.NUPLayoutStyle = 3;
          break;
        case 16:
          w.NUPLayoutStyle = 2;
          break;
        case 18:
          w.NUPLayoutStyle = 4;
          break;
        default:
          break;
      }
    }
  }

  w.WMBGApply = c.i16(kWMPages) == 1 ? 2 : 1;
  w.TextAsBlack = static_cast<BYTE>(c.i16(kBlackText) & 0xFF);
  // Only 0 or 1 is copied, into both the public and the private collate field.
  if (core.dmCollate == 0 || core.dmCollate == 1) {
    pWork->dm.dmCollate = core.dmCollate;
    w.Collate = core.dmCollate;
  }
  if (const uint32_t v = c.u32(kTonerSaving); v <= 1) w.TonerSaving = v;
  if (const uint32_t v = c.u32(kNegative); v <= 1) w.Negative = v;
  if (const uint32_t v = c.u32(kDensity); v >= 1 && v <= 7) w.Density = v;
  core_to_pdm_text(c, kWmName, pWork, offsetof(PRIVDEVMODE, wmName), 64);
  core_to_pdm_text(c, kWmString, pWork, offsetof(PRIVDEVMODE, wmString), 260);
  if (const uint32_t v = c.u32(kWMBGEnable); v <= 1) w.WMBGEnable = v;

  if (const int v = c.i16(kDuplexEx); v == 170 || v == 173 || v == 174) w.DuplexEx = static_cast<SHORT>(v);
  if (const int v = c.i16(kDuplexEnable); v == 0 || v == 1) w.DuplexEnable = static_cast<SHORT>(v);
  if (core.dmDuplex == 2 || core.dmDuplex == 3) w.DuplexEnable = 1;
  if (const int v = c.i16(kDummyPaperScale); v == 0 || v == 1) w.DummyPaperScale = static_cast<SHORT>(v);
  if (const int v = c.i16(kSecuryEnable); v == 0 || v == 1) w.SecuryEnable = static_cast<SHORT>(v);
  if (const int v = c.i16(kSecuryMode); v == 1 || v == 2) w.SecuryMode = static_cast<SHORT>(v);
  core_to_pdm_text(c, kSecID, pWork, offsetof(PRIVDEVMODE, SecID), 34);
  core_to_pdm_text(c, kSecPassWord, pWork, offsetof(PRIVDEVMODE, SecPassWord), 17);
  w.SecRemoveFile = c.u32(kSecRemoveFile);
  w.AccountingEnable = pCore[kAccountingEnable];
  core_to_pdm_text(c, kActName, pWork, offsetof(PRIVDEVMODE, ActName), 29);
  core_to_pdm_text(c, kActPWD, pWork, offsetof(PRIVDEVMODE, ActPWD), 29);

  // The timeout is read as unsigned. A core value of 0 is replaced by 300 in the core record and
  // leaves the working value alone; any other value is clamped, so 30 becomes 60 and 5000 becomes
  // 1800.
  const int timeout = static_cast<uint16_t>(c.i16(kPJLTimeOut));
  if (timeout == 0)
    c.put16(kPJLTimeOut, 300);
  else
    w.PJLTimeOut = static_cast<WORD>(std::clamp(timeout, 60, 1800));

  // Any booklet value turns duplex on with DuplexEx 173; 100 means divide mode, and the binding
  // comes from the NUP order field, where NOX2MT stores it.
  if (const int booklet = c.i16(kBooklet); booklet != 0) {
    w.DuplexEnable = 1;
    w.DuplexEx = 173;
    w.BookletDivideMode = booklet == 100 ? 1 : 0;
    w.BookletBinding = nupOrder != 0 ? 1 : 0;
  }
  // Stamps the first four bytes of reserved2 with 0xAA01 in native byte order.
  const uint32_t version = 0xAA01;
  std::memcpy(w.reserved2, &version, sizeof version);
  Dbg_Log("MT2NOX", "ScaleOption = %d, NUP = %u, DuplexEx = %d", w.ScaleOption, static_cast<unsigned>(w.NUP),
          w.DuplexEx);
  return TRUE;
}

// Writes the working record into the core record's fields, clears its watermark fields, and
// returns FALSE only for a null pointer or a short record.
BOOL NOX2MT(ENVIRONMENT* pWork, BYTE* pCore, std::size_t cbCore, const UIDATA* ui) {
  nx::ui::LogScope scope("NOX2MT");
  if (pCore == nullptr || pWork == nullptr || cbCore < CORE_RECORD_MIN_SIZE) {
    Dbg_LogError("NOX2MT", "core record of %zu bytes is too short", cbCore);
    return FALSE;
  }
  const Core c{pCore};
  DEVMODEW& core = *reinterpret_cast<DEVMODEW*>(pCore);
  DEVMODEW& dm = pWork->dm;
  PRIVDEVMODE& w = pWork->pdm;
  const DWORD feature = ui != nullptr ? ui->DriverFeature : 0;

  c.put16(kResolution, dm.dmYResolution);
  w.DummyPaperScale = 0;
  // Dummy paper with a ratio scale turns into fitting to code 9, which sends the scale fields down
  // the fit path below.
  if (is_dummy_paper(ui, dm.dmPaperSize) && w.ScaleOption == 2) {
    Dbg_Log("NOX2MT", "Dummy paper!");
    w.DummyPaperScale = 1;
    w.ScaleToPage = 9;
  }
  const bool fit = w.ScaleOption == 1 || w.DummyPaperScale == 1;

  c.put16(kPageColl, dm.dmCollate ? 4 : 0);
  // Secure printing clears the collate field of the core record's DEVMODEW header after the page
  // collation flag has been written.
  if (w.SecuryEnable) core.dmCollate = 0;
  c.put16(kNumColors, 0);
  // In 2-up, rotation follows orientation 1; otherwise rotation is set only for orientation 2 on
  // paper codes other than 9 and 1.
  if (w.NUP == 2)
    c.put16(kRotate, dm.dmOrientation == 1 ? 1 : 0);
  else
    c.put16(kRotate, dm.dmPaperSize != 9 && dm.dmPaperSize != 1 && dm.dmOrientation == 2 ? 1 : 0);

  // The watermark fields are cleared; the item itself comes from the watermark store, which
  // fills them when it is there.
  c.put32(kWMReserved, 0);
  c.put32(kWMType, 0);
  c.put16(kWMPages, 0);
  c.put32(kWMColor, 0);
  c.put16(kWMBold, 0);
  c.put16(kWMItalic, 0);
  std::memset(pCore + kWMFileName, 0, kWMFileNameChars * 2);
  c.put32(kWMWidth, 0);
  c.put32(kWMLength, 0);
  c.put16(kWMPlacement, 0);
  c.put32(kWMPosX, 0);
  c.put32(kWMPosY, 0);

  c.put16(kPaperCode, dm.dmPaperSize);
  // The media type index is stored one-based.
  c.put16(kMediaTypeIndex, LocateMediaType(static_cast<int>(dm.dmMediaType)) + 1);

  // When fitting, the paper code and pixel sizes are zeroed and the target size is the table's
  // size divided by 10; a code not found in the table falls back to the fixed table's row from
  // ValidPaperFormat, and to 0 when there is none.
  if (fit) {
    c.put16(kScale, w.CenterImage ? 1 : 33);
    c.put16(kScaleTarget, w.ScaleToPage);
    c.put16(kPaperCode, 0);
    c.put32(kPelsX, 0);
    c.put32(kPelsY, 0);
    const PAPERFORMAT* p = find_paper(ui, w.ScaleToPage);
    if (p == nullptr) {
      const int row = ValidPaperFormat(w.ScaleToPage);
      p = row >= 0 ? &nx::kFixedPaperTable[static_cast<std::size_t>(row)] : nullptr;
    }
    c.put16(kTargetWidth, p != nullptr ? p->PaperWidth / 10 : 0);
    c.put16(kTargetLength, p != nullptr ? p->PaperLength / 10 : 0);
  } else {
    c.put16(kScaleTarget, w.ScaleOption != 0 ? w.ScaleRatio : 0);
    // Scale code 66 (centred) is used only when the ratio is at most 100; otherwise it is 2.
    c.put16(kScale, w.CenterImage && w.ScaleRatio <= 100 ? 66 : 2);
    const PAPERFORMAT* p = find_paper(ui, dm.dmPaperSize);
    // Table sizes are in hundredths of a millimetre, so DEVMODE's tenths are multiplied by 10.
    const int64_t width = p != nullptr ? p->PaperWidth : int64_t{dm.dmPaperWidth} * 10;
    const int64_t length = p != nullptr ? p->PaperLength : int64_t{dm.dmPaperLength} * 10;
    // Pixels are resolution × size / 2540: at 600 dpi a width of 21000 gives 12600000 / 2540 =
    // 4960. The result is cut to 16 bits before the 32-bit store.
    c.put32(kPelsX, static_cast<int16_t>(dm.dmYResolution * width / 2540));
    c.put32(kPelsY, static_cast<int16_t>(dm.dmYResolution * length / 2540));
    c.put16(kTargetWidth, 0);
    c.put16(kTargetLength, 0);
  }

  c.put16(kNupBorder, 0);
  c.put32(kNupCount, w.NUP);
  // The count is always written, but the other NUP fields only when NUP exceeds 1; border 1 maps
  // to 1, 2 to 4, and anything else to 0.
  if (w.NUP > 1) {
    c.put16(kNupZero, 0);
    c.put16(kBooklet, 0);
    c.put16(kNup72, 72);
    c.put16(kNupBorder, w.NUPBorder == 1 ? 1 : w.NUPBorder == 2 ? 4 : 0);
    const DWORD style = w.NUPLayoutStyle;
    int order = 0;
    // For 2-up, order 1 is written only for orientation 1 with style 3 or 4; other counts map
    // styles 2, 3 and 4 to 16, 2 and 18.
    if (w.NUP == 2)
      order = dm.dmOrientation == 1 && (style == 3 || style == 4) ? 1 : 0;
    else
      order = style == 2 ? 16 : style == 3 ? 2 : style == 4 ? 18 : 0;
    c.put16(kNupOrder, order);
  }

  const int density = static_cast<int>(std::clamp<DWORD>(w.Density, 1, 7));
  constexpr std::array<int, 7> kPsBrightness{5, 3, 0, -3, -6, -9, -12};
  c.put16(kBrightness,
          (feature & f::kPS) ? kPsBrightness[static_cast<std::size_t>(density - 1)] : (4 - density) * 10);

  c.put16(kBlackText, w.TextAsBlack);
  c.put32(kTonerSaving, w.TonerSaving);
  c.put32(kNegative, w.Negative);
  c.put32(kDensity, w.Density);
  // A working watermark text with no terminator inside its field is not written, and the core
  // keeps its previous text.
  if (text_length(pWork, offsetof(PRIVDEVMODE, wmName), 64) < 64)
    pdm_to_core_text(c, kWmName, pWork, offsetof(PRIVDEVMODE, wmName), 64);
  if (text_length(pWork, offsetof(PRIVDEVMODE, wmString), 260) < 260)
    pdm_to_core_text(c, kWmString, pWork, offsetof(PRIVDEVMODE, wmString), 260);
  c.put32(kWMBGEnable, w.WMBGEnable);
  c.put16(kDuplexEx, w.DuplexEx);
  c.put16(kDuplexEnable, w.DuplexEnable);
  c.put16(kDummyPaperScale, w.DummyPaperScale);

  // DuplexEx 170 writes the coded reverse-order values that MT2NOX decodes for manual feed;
  // otherwise the order is stored as 1 or 0.
  if (w.DuplexEx == 170)
    c.put16(kReverseOrder, manual_feed_source(feature, dm.dmDefaultSource)
                               ? (w.ReverseOrder == 1 ? 48 : 304)
                               : (w.ReverseOrder == 1 ? 56 : 272));
  else
    c.put16(kReverseOrder, w.ReverseOrder == 1 ? 1 : 0);

  c.put16(kSecuryEnable, w.SecuryEnable);
  c.put16(kSecuryMode, w.SecuryMode);
  pdm_to_core_text(c, kSecID, pWork, offsetof(PRIVDEVMODE, SecID), 34);
  pdm_to_core_text(c, kSecPassWord, pWork, offsetof(PRIVDEVMODE, SecPassWord), 17);
  c.put32(kSecRemoveFile, w.SecRemoveFile);
  pCore[kAccountingEnable] = w.AccountingEnable;
  pdm_to_core_text(c, kActName, pWork, offsetof(PRIVDEVMODE, ActName), 29);
  pdm_to_core_text(c, kActPWD, pWork, offsetof(PRIVDEVMODE, ActPWD), 29);
  // An out-of-range working timeout leaves the core value unchanged.
  if (w.PJLTimeOut >= 60 && w.PJLTimeOut <= 1800) c.put16(kPJLTimeOut, w.PJLTimeOut);

  // Booklet is set only for DuplexEx 173 with dmDuplex 2: 100 for divide mode, otherwise four
  // times BookletSheets, and the binding overwrites the NUP order written above.
  if (w.DuplexEnable && dm.dmDuplex == 2 && w.DuplexEx == 173) {
    c.put16(kCollate, 1);
    c.put16(kBooklet, w.BookletDivideMode == 1 ? 100 : 4 * w.BookletSheets);
    c.put16(kNupOrder, w.BookletBinding ? 1 : 0);
  } else {
    c.put16(kCollate, 0);
    c.put16(kBooklet, 0);
  }

  // The driver version text, as far as the record reaches.
  const std::size_t room = (cbCore - kDriverVersion) / 2;
  std::array<WCHAR, UI_PATH_CHARS> version{};
  if (ui != nullptr) nx::ui::copy_text(version.data(), version.size(), ui->DriverVersion);
  const std::size_t chars = std::min(room, version.size());
  c.put_text(kDriverVersion, chars, version.data());
  return TRUE;
}
