// The setting-conflict word of a session and the table that turns it into enabled and disabled
// controls on every page.
#include <array>

#include "nx/feature.h"
#include "nx/paper-tables.h"
#include "nx/uidrv-pages.h"
#include "ui-private.h"

namespace {

namespace c = nx::conflict;

// In this order: a later row never depends on an earlier one, but the log lists them by row.
constexpr std::array<CONFLICT_ROW, 59> kConflictTable{{
    {509, 0x2, 0x100},
    {781, 0x100, 0x62002},
    {783, 0x100, 0x40200},
    {784, 0x100, 0x100040200},
    {782, 0x100, 0x200},
    {602, 0x10, 0x8CA0},
    {606, 0x10, 0x8CA0},
    {604, 0x10, 0x8CA0},
    {785, 0x400, 0x1000041232},
    {793, 0x400, 0x1000041232},
    {788, 0x800, 0x400200},
    {791, 0x800, 0x400200},
    {789, 0x800, 0x400200},
    {790, 0x800, 0x400200},
    {792, 0x800, 0x400200},
    {787, 0x800, 0x400200},
    {612, 0x40, 0x804},
    {614, 0x40, 0x2000000824},
    {613, 0x40, 0x2000000824},
    {611, 0x20, 0xC00},
    {609, 0x20, 0x2000000C50},
    {608, 0x20, 0x2000000C50},
    {615, 0x80, 0x10},
    {841, 0x1000, 0x6C00},
    {843, 0x1000, 0x800000},
    {844, 0x1000, 0x800000},
    {842, 0x1000, 0x800000},
    {751, 0x2000, 0x1100},
    {758, 0x2000, 0x3000000},
    {752, 0x2000, 0x1000000},
    {753, 0x2000, 0x1000000},
    {754, 0x2000, 0x1000000},
    {756, 0x2000, 0x1000000},
    {755, 0x2000, 0x3000000},
    {757, 0x2000, 0x3000000},
    {813, 0x4000, 0x1000},
    {810, 0x4000, 0x4000000},
    {814, 0x4000, 0x4000000},
    {811, 0x4000, 0x4000000},
    {815, 0x4000, 0x4000000},
    {820, 0x8000, 0x10},
    {827, 0x8000, 0x8000},
    {828, 0x8000, 0x8000},
    {821, 0x8000, 0x80000},
    {822, 0x8000, 0x80000},
    {658, 0x8000, 0x80000},
    {527, 0x10000, 0x4},
    {529, 0x4, 0x10040},
    {523, 0x100000, 0x200000},
    {526, 0x200000, 0x100000},
    {652, 0x8000000, 0x210000000},
    {654, 0x8000000, 0x30000000},
    {653, 0x8000000, 0x30000000},
    {651, 0x8000000, 0x10000000},
    {670, 0x10000000, 0x408000000},
    {671, 0x10000000, 0x48000000},
    {669, 0x10000000, 0x48000000},
    {663, 0x10000000, 0x408000000},
    {660, 0x10000000, 0x8000000},
}};

// Scans the paper table in order and stops at the first entry with code 0, so entries after it are
// never seen. Returns a pointer into ui's own table, or null when the code is absent; a code of 0
// also gives null, because the terminating entry ends the loop first.
const PAPERFORMAT* paper_entry(const UIDATA* ui, int code) {
  for (const PAPERFORMAT& p : ui->PaperTable) {
    if (p.code == 0) break;
    if (p.code == code) return &p;
  }
  return nullptr;
}

// Same search as paper_entry, over the media table: the first code 0 ends it, and null means the
// media type is not listed.
const MEDIAINFO* media_entry(const UIDATA* ui, int code) {
  for (const MEDIAINFO& m : ui->MediaTable) {
    if (m.code == 0) break;
    if (m.code == code) return &m;
  }
  return nullptr;
}

// A paper counts as two-sided when either duplex attribute is set; only both being clear makes it
// one-sided.
constexpr DWORD kTwoSided = PAPER_ATTRIB_AUTO_DUPLEX | PAPER_ATTRIB_MANUAL_DUPLEX;

}  // namespace

// Each row is {control id, own bit, conflicting bits}, and the rows are shared by every page.
std::span<const CONFLICT_ROW> Util_ConflictTable() {
  return kConflictTable;
}

// Sets or clears exactly `bits` and leaves every other bit of the word as it was.
void Util_SetConflict(UIDATA* ui, ULONGLONG bits, bool on) {
  if (on)
    ui->qwConflict |= bits;
  else
    ui->qwConflict &= ~bits;
}

// Rebuilds the whole word from the devmode and replaces it rather than merging. Any paper or media
// bits that Paper_SetConflict added must be set again after this call.
void PSUI_UpdateConflictByDevmode(UIDATA* ui) {
  nx::ui::LogScope scope("PSUI_UpdateConflictByDevmode");
  const ENVIRONMENT& e = ui->env;
  const bool duplex = e.pdm.DuplexEnable != 0;
  ULONGLONG w = 0;
  if (e.pdm.ReverseOrder) w |= c::kReverse;
  // On/off settings set exactly one bit of their pair, so a row can conflict with either state.
  w |= duplex ? c::kDuplexOn : c::kDuplexOff;
  if ((e.dm.dmDuplex == 2 && e.pdm.DuplexEx == 0) || e.dm.dmDuplex == 3) w |= c::kPlainDuplex;
  if (duplex && e.pdm.DuplexEx == DMDUP_DUPLEX_WITH_BOOKLET) w |= c::kBooklet;
  if (duplex && e.pdm.DuplexEx == DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION) w |= c::kBookletNoReduction;
  if (e.pdm.NUP > 1) w |= c::kNup;
  if (e.dm.dmCollate) w |= c::kCollate;
  if (e.pdm.FixedPaperSize) w |= c::kFixedPaper;
  if (e.pdm.ScaleOption == 1) w |= c::kFitToPaper;
  if (e.pdm.ScaleOption == 2) w |= c::kUserScale;
  w |= e.pdm.SecuryEnable ? c::kSecureOn : c::kSecureOff;
  if (e.pdm.SecuryMode == SECURITY_STORAGE) w |= c::kSecureStorage;
  w |= e.pdm.JobBuildEnable ? c::kJobBuildOn : c::kJobBuildOff;
  w |= e.pdm.AccountingEnable ? c::kAccountingOn : c::kAccountingOff;
  if (e.pdm.CenterImage) w |= c::kCenter;
  w |= e.pdm.TwinColorEnable ? c::kTwinColorOn : c::kTwinColorOff;
  if (e.pdm.QualityMode) w |= c::kQualityMode;
  if (e.pdm.TextAsBlack) w |= c::kTextAsBlack;
  if (e.pdm.TonerSaving) w |= c::kTonerSaving;
  w |= e.pdm.WMBGEnable ? c::kImageWatermark : c::kTextWatermark;
  ui->qwConflict = w;
  // The log casts to 32 bits, so any bits above bit 31 do not appear in this line.
  Dbg_Log("PSUI_UpdateConflictByDevmode", "ConflictFlag = %08x", static_cast<unsigned>(w));
}

// Recomputes only the paper and media bits and leaves the devmode bits from
// PSUI_UpdateConflictByDevmode untouched.
void Paper_SetConflict(UIDATA* ui) {
  nx::ui::LogScope scope("Paper_SetConflict");
  const ENVIRONMENT& e = ui->env;
  Dbg_Log("Paper_SetConflict", "ConflictFlag=%0llx", static_cast<unsigned long long>(ui->qwConflict));
  // Both paper bits are cleared first, so a flag left over from the previous paper cannot persist.
  ui->qwConflict &= ~(c::kPaperNoDuplex | c::kDoublePaperDuplex);
  // With ScaleOption 1 the paper checked is the ScaleToPage target, otherwise the document's own
  // paper.
  const int printed = e.pdm.ScaleOption == 1 ? e.pdm.ScaleToPage : e.dm.dmPaperSize;
  const PAPERFORMAT* paper = paper_entry(ui, printed);
  // A paper missing from the table gets attrib 0 and is therefore flagged as unable to print
  // two-sided.
  const DWORD attrib = paper != nullptr ? paper->attrib : 0;
  if ((attrib & kTwoSided) == 0) ui->qwConflict |= c::kPaperNoDuplex;
  // With this feature, a one-sided paper is let through when the paper of twice its size
  // (DoubleCode, looked up from the document paper rather than the printed one) can be two-sided.
  // In that case kPaperNoDuplex is swapped for kDoublePaperDuplex.
  if (ui->DriverFeature & nx::drv_feature::kBookletNoReduction) {
    const PAPERFORMAT* own = paper_entry(ui, e.dm.dmPaperSize);
    const PAPERFORMAT* twice =
        own != nullptr && own->DoubleCode != 0 ? paper_entry(ui, own->DoubleCode) : nullptr;
    if (twice != nullptr && twice->attrib != 0 && (ui->qwConflict & c::kPaperNoDuplex) &&
        (twice->attrib & kTwoSided)) {
      ui->qwConflict &= ~c::kPaperNoDuplex;
      ui->qwConflict |= c::kDoublePaperDuplex;
    }
  }
  const MEDIAINFO* media = media_entry(ui, e.dm.dmMediaType);
  // The flag is set when the media type is unlisted or lacks attribute bit 0x100, and cleared
  // otherwise.
  Util_SetConflict(ui, c::kMediaNoDuplex, media == nullptr || (media->attrib & 0x100) == 0);
  Dbg_Log("Paper_SetConflict", "ConflictFlag=%0llx", static_cast<unsigned long long>(ui->qwConflict));
}

// Example: row {509, 0x2, 0x100} with a word containing 0x100 disables control 509. A word without
// any of that row's conflict bits enables it again.
void Util_CheckConflictSettingNew(HWND page, ULONGLONG word) {
  Dbg_Log("Util_CheckConflictSettingNew", "Conflict flag %0llx", static_cast<unsigned long long>(word));
  for (std::size_t row = 0; row < kConflictTable.size(); ++row) {
    const CONFLICT_ROW& r = kConflictTable[row];
    const HWND control = GetDlgItem(page, r.id);
    // Rows belong to different pages, so a control that is not on this page is skipped.
    if (control == nullptr) continue;
    const ULONGLONG hit = word & r.conflicts;
    if (hit != 0)
      Dbg_Log("Util_CheckConflictSettingNew", "Conflict item [%d][%0llx] conflict %0llx",
              static_cast<int>(row), static_cast<unsigned long long>(r.own),
              static_cast<unsigned long long>(hit));
    // Every control that is found is set on each call, so one disabled earlier comes back once its
    // bits are cleared.
    EnableWindow(control, hit == 0 ? TRUE : FALSE);
  }
}
