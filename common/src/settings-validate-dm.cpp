// Merge of the public part of an outside settings record.
#include "nx/dbglog.h"
#include "nx/paper-tables.h"
#include "nx/settings.h"

namespace {

// True when the presence bit `bit` is set in the record's dmFields mask; the merge uses it to skip
// members the caller did not state.
bool has(const DEVMODEW& dm, DWORD bit) {
  return (dm.dmFields & bit) != 0;
}

}  // namespace

// Copies into pdmDst each public member of pdmWork that passes its check, and sets the matching
// presence bit; a rejected or unstated member keeps pdmDst's value. With either pointer null it
// logs and returns, leaving pdmDst untouched.
void ValidateSetDM(DEVMODEW* pdmDst, const DEVMODEW* pdmWork) {
  DbgScope scope("ValidateSetDM");
  if (pdmDst == nullptr || pdmWork == nullptr) {
    Dbg_LogError("ValidateSetDM", "no record to merge");
    return;
  }
  DEVMODEW& dst = *pdmDst;
  const DEVMODEW& src = *pdmWork;

  Dbg_Log("ValidateSetDM", "in dmDefaultSource = %d", src.dmDefaultSource);
  // The tray code is taken as given once its bit is set, with no range check.
  if (has(src, DM_DEFAULTSOURCE)) {
    dst.dmDefaultSource = src.dmDefaultSource;
    dst.dmFields |= DM_DEFAULTSOURCE;
  }
  Dbg_Log("ValidateSetDM", "out dmDefaultSource = %d", dst.dmDefaultSource);

  // Orientation needs both its bit and one of the two known values; anything else keeps the
  // destination's orientation.
  if (has(src, DM_ORIENTATION) &&
      (src.dmOrientation == DMORIENT_PORTRAIT || src.dmOrientation == DMORIENT_LANDSCAPE)) {
    dst.dmOrientation = src.dmOrientation;
    dst.dmFields |= DM_ORIENTATION;
  }

  // The paper is taken whatever the presence bits say: applications often send a paper code
  // without them.
  if (src.dmPaperSize == DMPAPER_USER) {
    // A user-defined size carries its own dimensions, so they are copied unchecked, and the form
    // name is emptied so no named form is left beside them.
    dst.dmPaperLength = src.dmPaperLength;
    dst.dmPaperWidth = src.dmPaperWidth;
    dst.dmFields |= DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH;
    dst.dmPaperSize = DMPAPER_USER;
    nx::write_text_field(&dst, nx::kDmFormName, u"");
  } else if (const int row = ValidPaperFormat(src.dmPaperSize); row >= 0) {
    // The paper code has a table row, so width and length come from that row divided by 10; for
    // example, a table width of 2100 becomes 210. An unknown code reaches neither branch and
    // leaves every paper member as it was.
    dst.dmFields |= DM_PAPERSIZE;
    dst.dmPaperSize = src.dmPaperSize;
    dst.dmPaperWidth =
        static_cast<SHORT>(nx::kFixedPaperTable[static_cast<std::size_t>(row)].PaperWidth / 10);
    dst.dmPaperLength =
        static_cast<SHORT>(nx::kFixedPaperTable[static_cast<std::size_t>(row)].PaperLength / 10);
  }
  Dbg_Log("ValidateSetDM", "after check dmPaperSize = %d", dst.dmPaperSize);
  Dbg_Log("ValidateSetDM", "after check dmFormName = %s", nx::text_field_utf8(&dst, nx::kDmFormName).c_str());
  Dbg_Log("ValidateSetDM", "dmPaperLength = %d", dst.dmPaperLength);
  Dbg_Log("ValidateSetDM", "dmPaperWidth = %d", dst.dmPaperWidth);
  Dbg_Log("ValidateSetDM", "dmPaperSize = %d", dst.dmPaperSize);

  // Scale is taken on range alone, whether or not DM_SCALE is set, and its presence bit is not
  // touched.
  if (src.dmScale >= 25 && src.dmScale <= 400) dst.dmScale = src.dmScale;
  Dbg_Log("ValidateSetDM", "dmScale = %d", dst.dmScale);

  if (has(src, DM_COPIES) && src.dmCopies >= 1 && src.dmCopies <= 999) dst.dmCopies = src.dmCopies;
  // This bit is set even when the source copies were rejected, so the destination always states
  // copies, with its own value in that case.
  dst.dmFields |= DM_COPIES;
  Dbg_Log("ValidateSetDM", "dmCopies = %d", dst.dmCopies);

  if (has(src, DM_PRINTQUALITY)) {
    // The scan ends at the table's size or at the first entry whose code is 0. The source value
    // must equal the xdpi of an entry with flag bit 1 set; for example, 600 matching such an entry
    // sets both resolutions to 600.
    for (std::size_t i = 0; i < nx::kResolutions.size() && nx::kResolutions[i].code != 0; ++i) {
      const RESOLUTIONINFO& r = nx::kResolutions[i];
      if ((r.flags & 1) != 0 && r.xdpi == src.dmPrintQuality) {
        dst.dmPrintQuality = r.xdpi;
        dst.dmYResolution = r.xdpi;
        break;
      }
    }
  }
  // These bits are stated whether or not a resolution matched; without a match the destination's
  // own values stand.
  dst.dmFields |= DM_PRINTQUALITY | DM_YRESOLUTION;
  Dbg_Log("ValidateSetDM", "dmPrintQuality = %d", dst.dmPrintQuality);
  Dbg_Log("ValidateSetDM", "dmYResolution = %d", dst.dmYResolution);

  // A monochrome printer: colour is always stated, and always monochrome.
  dst.dmFields |= DM_COLOR;
  dst.dmColor = DMCOLOR_MONOCHROME;

  // Only the bitmap TrueType option is accepted; any other value keeps the destination's.
  if (has(src, DM_TTOPTION) && src.dmTTOption == DMTT_BITMAP) {
    dst.dmTTOption = DMTT_BITMAP;
    dst.dmFields |= DM_TTOPTION;
  }

  if (has(src, DM_COLLATE) && (src.dmCollate == DMCOLLATE_FALSE || src.dmCollate == DMCOLLATE_TRUE)) {
    dst.dmCollate = src.dmCollate;
    dst.dmFields |= DM_COLLATE;
  }
  Dbg_Log("ValidateSetDM", "dmCollate = %d", dst.dmCollate);

  if (has(src, DM_MEDIATYPE)) {
    dst.dmMediaType = src.dmMediaType;
    dst.dmFields |= DM_MEDIATYPE;
  }
  Dbg_Log("ValidateSetDM", "dmMediaType = %d", dst.dmMediaType);

  if (has(src, DM_DUPLEX)) {
    if (src.dmDuplex >= DMDUP_SIMPLEX && src.dmDuplex <= DMDUP_HORIZONTAL) {
      dst.dmDuplex = src.dmDuplex;
      dst.dmFields |= DM_DUPLEX;
    } else {
      // An invalid duplex value is remembered as 0 ("none of the three"); the duplex coupling of
      // the merge then decides from DuplexEnable.
      dst.dmDuplex = 0;
    }
  }
  Dbg_Log("ValidateSetDM", "dmDuplex = %d", dst.dmDuplex);
  // dmDriverExtra is only logged; the merge never copies it.
  Dbg_Log("ValidateSetDM", "in dmDriverExtra = %d", src.dmDriverExtra);
  Dbg_Log("ValidateSetDM", "out dmDriverExtra = %d", dst.dmDriverExtra);
}
