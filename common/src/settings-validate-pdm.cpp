// Merge of the private part of an outside settings record: each member is taken only when its
// value is one the drivers can work with; a rejected value leaves the destination's value.
#include <initializer_list>

#include "nx/dbglog.h"
#include "nx/paper-tables.h"
#include "nx/settings.h"

namespace {

// Tag for every log line of the merge.
constexpr const char* kFn = "ValidateSetPDM";

// Inclusive bounds check after widening to long long, so members of any integer type, signed or
// unsigned, compare without wrapping. For example, in_range(0, 1, 999) is false and in_range(999,
// 1, 999) is true.
template <typename T>
bool in_range(T v, long long lo, long long hi) {
  return static_cast<long long>(v) >= lo && static_cast<long long>(v) <= hi;
}

// True when v, widened the same way, equals any listed value; it is a linear scan, so an empty
// list rejects every value.
template <typename T>
bool one_of(T v, std::initializer_list<long long> values) {
  for (long long x : values) {
    if (static_cast<long long>(v) == x) return true;
  }
  return false;
}

// A paper code counts as valid when ValidPaperFormat finds a table row for it.
bool is_paper(int code) {
  return ValidPaperFormat(code) >= 0;
}

// Copies a text member cut to its capacity (always terminated).
void take_cut(PRIVDEVMODE& d, const PRIVDEVMODE& s, nx::TextField f) {
  // Unlike take_if_fits, this always writes, so an overlong or empty source still replaces the
  // destination's text.
  nx::write_text_field(&d, f, nx::read_text_field(&s, f));
}

// Copies a text member only when it ends inside its capacity.
bool take_if_fits(PRIVDEVMODE& d, const PRIVDEVMODE& s, nx::TextField f) {
  // A length equal to the capacity leaves no room for the terminator: with a 32-character field, a
  // length of 31 is taken and 32 keeps the destination's text.
  if (nx::text_field_length(&s, f) >= f.chars) return false;
  nx::write_text_field(&d, f, nx::read_text_field(&s, f));
  return true;
}

}  // namespace

// Goes through the private members one by one, logging each value it takes; with either pointer
// null it logs an error and leaves pdmDst unchanged.
void ValidateSetPDM(PRIVDEVMODE* pdmDst, const PRIVDEVMODE* pdmSrc) {
  DbgScope scope("ValidateSetPDM");
  if (pdmDst == nullptr || pdmSrc == nullptr) {
    Dbg_LogError(kFn, "no private part to merge");
    return;
  }
  PRIVDEVMODE& d = *pdmDst;
  const PRIVDEVMODE& s = *pdmSrc;

  // Only a code with a table row is taken.
  if (is_paper(s.SavedPaperSize)) {
    d.SavedPaperSize = s.SavedPaperSize;
    Dbg_Log(kFn, "SavedPaperSize = %d", d.SavedPaperSize);
  }
  if (in_range(s.Orientation, 1, 2)) {
    d.Orientation = s.Orientation;
    Dbg_Log(kFn, "Orientation = %d", d.Orientation);
  }
  if (in_range(s.Copies, 1, 999)) {
    d.Copies = s.Copies;
    Dbg_Log(kFn, "Copies = %d", d.Copies);
  }
  if (in_range(s.Collate, 0, 1)) {
    d.Collate = s.Collate;
    Dbg_Log(kFn, "Collate = %d", d.Collate);
  }
  if (in_range(s.ReverseOrder, 0, 1)) {
    d.ReverseOrder = s.ReverseOrder;
    Dbg_Log(kFn, "ReverseOrder = %d", d.ReverseOrder);
  }
  if (in_range(s.ScaleRatio, 25, 400)) {
    d.ScaleRatio = s.ScaleRatio;
    Dbg_Log(kFn, "ScaleRatio = %d", d.ScaleRatio);
  }
  if (in_range(s.ScaleOption, 0, 2)) {
    d.ScaleOption = s.ScaleOption;
    Dbg_Log(kFn, "ScaleOption = %d", d.ScaleOption);
    // ScaleToPage is only looked at when ScaleOption passed, so a valid page size next to a
    // rejected option is dropped.
    if (is_paper(s.ScaleToPage)) {
      d.ScaleToPage = s.ScaleToPage;
      Dbg_Log(kFn, "ScaleToPage = %d", d.ScaleToPage);
    }
  }
  // Only these six counts are accepted; for example, 3 or 8 keeps the destination's NUP.
  if (one_of(s.NUP, {1, 2, 4, 6, 9, 16})) {
    d.NUP = s.NUP;
    Dbg_Log(kFn, "NUP = %d", d.NUP);
  }
  if (in_range(s.NUPLayoutStyle, 1, 4)) {
    d.NUPLayoutStyle = s.NUPLayoutStyle;
    Dbg_Log(kFn, "NUPLayoutStyle = %d", d.NUPLayoutStyle);
  }
  // The watermark name and text are considered only when WMBGEnable itself is accepted.
  if (in_range(s.WMBGEnable, 0, 1)) {
    d.WMBGEnable = s.WMBGEnable;
    Dbg_Log(kFn, "WMBGEnable = %s", d.WMBGEnable == 0 ? "TEXT" : "BMP");
    // The name and the text belong together: both are taken, or (when either is overlong) both
    // keep their old values, so a watermark never gets the name of one item and the text of
    // another.
    if (nx::text_field_length(&s, nx::kPdmWmName) < nx::kPdmWmName.chars &&
        nx::text_field_length(&s, nx::kPdmWmString) < nx::kPdmWmString.chars) {
      // Both lengths were checked just above, so these two calls always copy, and their results
      // are not needed.
      take_if_fits(d, s, nx::kPdmWmName);
      take_if_fits(d, s, nx::kPdmWmString);
      Dbg_Log(kFn, "wmName = %s", nx::text_field_utf8(&d, nx::kPdmWmName).c_str());
      Dbg_Log(kFn, "wmString = %s", nx::text_field_utf8(&d, nx::kPdmWmString).c_str());
    }
  }
  if (in_range(s.WMBGApply, 1, 2)) {
    d.WMBGApply = s.WMBGApply;
    Dbg_Log(kFn, "WMBGApply = %d", d.WMBGApply);
  }
  if (in_range(s.WMRed, 0, 1)) {
    d.WMRed = s.WMRed;
    Dbg_Log(kFn, "WMRed = %d", d.WMRed);
  }
  if (in_range(s.NUPBorder, 0, 2)) {
    d.NUPBorder = s.NUPBorder;
    Dbg_Log(kFn, "NUPBorder = %d", d.NUPBorder);
  }
  // Density alone falls back to a value instead of keeping the old one: the middle of 1..7.
  d.Density = in_range(s.Density, 1, 7) ? s.Density : 4;
  Dbg_Log(kFn, "Density = %d", d.Density);
  if (in_range(s.TonerSaving, 0, 1)) {
    d.TonerSaving = s.TonerSaving;
    Dbg_Log(kFn, "TonerSaving = %d", d.TonerSaving);
  }
  if (in_range(s.Negative, 0, 1)) {
    d.Negative = s.Negative;
    Dbg_Log(kFn, "Negative = %d", d.Negative);
  }
  if (in_range(s.DuplexEnable, 0, 1)) {
    d.DuplexEnable = s.DuplexEnable;
    Dbg_Log(kFn, "DuplexEnable = %d", d.DuplexEnable);
  }
  // 0 and the three listed modes are the only accepted values.
  if (one_of(s.DuplexEx,
             {0, DMDUP_MANUAL, DMDUP_DUPLEX_WITH_BOOKLET, DMDUP_DUPLEX_WITH_BOOKLET_NO_REDUCTION})) {
    d.DuplexEx = s.DuplexEx;
    Dbg_Log(kFn, "DuplexEx = %d", d.DuplexEx);
  }
  if (in_range(s.BookletSheets, 1, 20)) {
    d.BookletSheets = s.BookletSheets;
    Dbg_Log(kFn, "BookletSheets = %d", d.BookletSheets);
  }
  if (in_range(s.BookletBinding, 0, 1)) {
    d.BookletBinding = s.BookletBinding;
    Dbg_Log(kFn, "BookletBinding = %d", d.BookletBinding);
  }
  if (in_range(s.BookletDivideMode, 0, 1)) {
    d.BookletDivideMode = s.BookletDivideMode;
    Dbg_Log(kFn, "BookletDivideMode = %d", d.BookletDivideMode);
  }
  if (in_range(s.Feeding, 1, 2)) {
    d.Feeding = s.Feeding;
    Dbg_Log(kFn, "Feeding = %d", d.Feeding);
  }
  if (in_range(s.QualityMode, 0, 2)) {
    d.QualityMode = s.QualityMode;
    Dbg_Log(kFn, "QualityMode = %d", d.QualityMode);
  }
  if (in_range(s.TextAsBlack, 0, 1)) {
    d.TextAsBlack = s.TextAsBlack;
    Dbg_Log(kFn, "TextAsBlack = %d", d.TextAsBlack);
  }
  if (in_range(s.TwinColorEnable, 0, 1)) {
    d.TwinColorEnable = s.TwinColorEnable;
    Dbg_Log(kFn, "TwinColorEnable = %d", d.TwinColorEnable);
  }
  if (in_range(s.MonoType, 0, 1)) {
    d.MonoType = s.MonoType;
    Dbg_Log(kFn, "MonoType = %d", d.MonoType);
  }
  if (in_range(s.CenterImage, 0, 1)) {
    d.CenterImage = s.CenterImage;
    Dbg_Log(kFn, "CenterImage = %d", d.CenterImage);
  }
  // 600 is the only fax resolution taken; any other value keeps the destination's.
  if (s.Faxdpi == 600) {
    d.Faxdpi = s.Faxdpi;
    Dbg_Log(kFn, "Faxdpi = %d", d.Faxdpi);
  }
  if (in_range(s.enableCoverPage, 1, 3)) {
    d.enableCoverPage = s.enableCoverPage;
    Dbg_Log(kFn, "enableCoverPage = %d", d.enableCoverPage);
  }
  if (in_range(s.enableDelayTime, 0, 1)) {
    d.enableDelayTime = s.enableDelayTime;
    Dbg_Log(kFn, "enableDelayTime = %d", d.enableDelayTime);
  }
  // Any non-negative delay is taken; there is no upper bound, unlike the hour (0..23) and minute
  // (0..59) below.
  if (s.DelayTime >= 0) {
    d.DelayTime = s.DelayTime;
    Dbg_Log(kFn, "DelayTime = %d", d.DelayTime);
  }
  if (in_range(s.DelayTimeHour, 0, 23)) {
    d.DelayTimeHour = s.DelayTimeHour;
    Dbg_Log(kFn, "DelayTimeHour = %d", d.DelayTimeHour);
  }
  if (in_range(s.DelayTimeMin, 0, 59)) {
    d.DelayTimeMin = s.DelayTimeMin;
    Dbg_Log(kFn, "DelayTimeMin = %d", d.DelayTimeMin);
  }
  if (in_range(s.SecuryEnable, 0, 1)) {
    d.SecuryEnable = s.SecuryEnable;
    Dbg_Log(kFn, "SecuryEnable = %d", d.SecuryEnable);
  }
  if (in_range(s.SecRemoveFile, 0, 1)) {
    d.SecRemoveFile = s.SecRemoveFile;
    Dbg_Log(kFn, "SecRemoveFile = %d", d.SecRemoveFile);
  }
  // Text members are cut rather than rejected, so the ID and password are always replaced, and
  // emptied when the source's are empty.
  take_cut(d, s, nx::kPdmSecID);
  Dbg_Log(kFn, "SecID = %s", nx::text_field_utf8(&d, nx::kPdmSecID).c_str());
  // Passwords never reach the log: only whether one is set.
  take_cut(d, s, nx::kPdmSecPassWord);
  Dbg_Log(kFn, "SecPassWord = %s", nx::text_field_length(&d, nx::kPdmSecPassWord) ? "(set)" : "(empty)");
  // Taken only inside the range between the two security constants.
  if (in_range(s.SecuryMode, SECURITY_STORAGE, SECURITY_SECURITY)) {
    d.SecuryMode = s.SecuryMode;
    Dbg_Log(kFn, "SecuryMode = %d %s", d.SecuryMode,
            d.SecuryMode == SECURITY_STORAGE ? "SECURITY_STORAGE" : "SECURITY_SECURITY");
  }
  if (in_range(s.AccountingEnable, 0, 1)) {
    d.AccountingEnable = s.AccountingEnable;
    Dbg_Log(kFn, "AccountingEnable =%d", d.AccountingEnable);
  }
  // The account name and password follow the same cut-and-copy rule as the ID and password above.
  take_cut(d, s, nx::kPdmActName);
  Dbg_Log(kFn, "ActName =%s", nx::text_field_utf8(&d, nx::kPdmActName).c_str());
  take_cut(d, s, nx::kPdmActPWD);
  Dbg_Log(kFn, "ActPWD =%s", nx::text_field_length(&d, nx::kPdmActPWD) ? "(set)" : "(empty)");
  if (in_range(s.PJLTimeOut, 60, 1800)) {
    d.PJLTimeOut = s.PJLTimeOut;
    Dbg_Log(kFn, "PJLTimeOut = %d", d.PJLTimeOut);
  }
  if (in_range(s.FixedPaperSize, 0, 1)) {
    d.FixedPaperSize = s.FixedPaperSize;
    Dbg_Log(kFn, "FixedPaperSize = %d", d.FixedPaperSize);
  }
  if (in_range(s.JobBuildEnable, 0, 1)) {
    d.JobBuildEnable = s.JobBuildEnable;
    Dbg_Log(kFn, "JobBuildEnable = %d", d.JobBuildEnable);
  }
  // An overlong reserved text is skipped without a log line and keeps the destination's text.
  if (take_if_fits(d, s, nx::kPdmReservedText)) {
    Dbg_Log(kFn, "ReservedText = %s", nx::text_field_utf8(&d, nx::kPdmReservedText).c_str());
  }
  if (in_range(s.Sorting, 0, 1)) {
    d.Sorting = s.Sorting;
    Dbg_Log(kFn, "Sorting = %d", d.Sorting);
  }
  // These three members are copied without any check, whatever the source holds.
  d.TwinColorDiff = s.TwinColorDiff;
  Dbg_Log(kFn, "TwinColorDiff = %d", d.TwinColorDiff);
  d.InchPaperWidth = s.InchPaperWidth;
  Dbg_Log(kFn, "InchPaperWidth = %d", d.InchPaperWidth);
  d.InchPaperLength = s.InchPaperLength;
  Dbg_Log(kFn, "InchPaperLength = %d", d.InchPaperLength);
  // ComponentID is set to 5 on every merge, whatever the source says.
  d.ComponentID = 5;
  Dbg_Log(kFn, "ComponentID = %d", d.ComponentID);
}
