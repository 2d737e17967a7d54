// What the printer can do, as applications and the spooler ask it: DrvDeviceCapabilities.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "nx/capability.h"
#include "nx/feature.h"
#include "nx/misc-printerdata.h"
#include "nx/paper-readers.h"
#include "nx/settings.h"
#include "nx/strings.h"
#include "nx/uidrv-data.h"
#include "ui-private.h"

namespace nx::ui {
std::array<LONG, 4> read_print_area(HANDLE hPrinter);
}

namespace {

constexpr const char* kCaps = "DrvDeviceCapabilities";
constexpr DWORD kFail = 0xFFFFFFFF;
constexpr std::u16string_view kPersonality = u"GDI";

// A paper row counts only when its code is nonzero and bit 0 of its status is set, so the zeroed
// rows of a table that was never read never count.
bool offered(const PAPERFORMAT& p) {
  return p.code != 0 && (p.status & 1) != 0;
}

// Writes a name into slot `index` of `out` (`width` characters, cleared first).
void put_name(void* out, std::size_t index, std::size_t width, std::u16string_view name) {
  // The slot is zero-filled to its full width and copied whole, so a short name leaves the rest of
  // its entry cleared. The byte offset is index × width × 2: entry 2 of a 64-character name array
  // starts at byte 256.
  std::vector<WCHAR> slot(width, 0);
  nx::ui::put_field_text(slot.data(), width, name);
  std::memcpy(static_cast<BYTE*>(out) + index * width * sizeof(WCHAR), slot.data(), width * sizeof(WCHAR));
}

template <typename T>
void put_value(void* out, std::size_t index, T value) {
  // memcpy lets the caller's buffer have any alignment. The index counts whole T values, so LONG
  // pair i lands at indexes 2i and 2i+1.
  std::memcpy(static_cast<BYTE*>(out) + index * sizeof(T), &value, sizeof(T));
}

}  // namespace

// With pairs null only the count comes back, which sizes the caller's buffer; otherwise each kept
// row writes its x and then its y resolution.
DWORD PsEnumResolutions(LONG* pairs, WORD printerFeature) {
  namespace pf = nx::printer_feature;
  const bool support1200 = (printerFeature & (pf::k1200As600Bits2 | pf::k1200As600RET | pf::kTrue1200)) != 0;
  Dbg_Log("PsEnumResolutions", "Support1200 = %d", support1200 ? 1 : 0);
  DWORD count = 0;
  for (const RESOLUTIONINFO& r : nx::kResolutions) {
    if (r.code == 0) break;
    // Rows without flag bit 0 are skipped, and 1200-dpi rows appear only when one of the three
    // 1200 feature bits is set in the printer's feature word.
    if ((r.flags & 1) == 0 || (r.xdpi == 1200 && !support1200)) continue;
    if (pairs != nullptr) {
      pairs[2 * count] = r.xdpi;
      pairs[2 * count + 1] = r.ydpi;
    }
    ++count;
  }
  return count;
}

DWORD PsCalcMinMaxExtent(HANDLE hPrinter, std::span<const PAPERFORMAT> paperTable, WORD index) {
  const std::array<LONG, 4> area = nx::ui::read_print_area(hPrinter);
  // Minimums start at the 0x7FFF ceiling and maximums at 0, so with no rows at all the minimum
  // answer is 0x7FFF7FFF and the maximum answer is 0.
  LONG minW = 0x7FFF, minH = 0x7FFF, maxW = 0, maxH = 0;
  const auto take = [&](LONG w, LONG h) {
    minW = std::min(minW, w);
    minH = std::min(minH, h);
    maxW = std::max(maxW, w);
    maxH = std::max(maxH, h);
  };
  for (const PAPERFORMAT& p : paperTable) {
    if (p.code == 0) break;
    // Code 256 rows contribute the PrintArea bounds instead of a fixed size; other rows are
    // divided by 10, so a width of 2100 gives 210.
    if (p.code == 256)
      index == DC_MINEXTENT ? take(area[0], area[2]) : take(area[1], area[3]);
    else
      take(p.PaperWidth / 10, p.PaperLength / 10);
  }
  const auto clip = [](LONG v) { return static_cast<DWORD>(std::clamp<LONG>(v, 0, 0x7FFF)); };
  // Each dimension is clamped to 0..0x7FFF, with the width in the low word and the height in the
  // high word: 210 by 297 packs as 0x012900D2.
  return index == DC_MINEXTENT ? clip(minW) | clip(minH) << 16 : clip(maxW) | clip(maxH) << 16;
}

// Names are written only when out is non-null, so a null call just counts; each offered paper
// takes one 64-character slot.
DWORD Cap_MediaReady(std::span<const PAPERFORMAT> paperTable, WCHAR* out) {
  DWORD count = 0;
  // The table's own rows only: a walk one row further would read past the table.
  for (const PAPERFORMAT& p : paperTable) {
    if (!offered(p)) continue;
    if (out != nullptr) {
      const std::u16string name = UI_LoadString(p.NameID);
      put_name(out, count, CCHPAPERNAME, name);
      Dbg_Log("DrvDeviceCapabilities", "PAPER %s", nx::to_utf8(name).c_str());
    }
    ++count;
  }
  return count;
}

extern "C" __attribute__((visibility("default"))) DWORD DrvDeviceCapabilities(HANDLE hPrinter,
                                                                              LPWSTR pDeviceName,
                                                                              WORD iDevCap, void* pvOutput,
                                                                              DEVMODEW* pDevMode) {
  nx::ui::LogScope scope(kCaps);
  nx::ui::OwnPrinter own(hPrinter, pDeviceName);
  // Only a caller-supplied handle is replaced by the one own holds; with a null handle, every
  // printer-dependent query below takes its no-printer answer.
  if (hPrinter != nullptr) hPrinter = own.get();
  WORD printerFeature = 0;
  DWORD driverFeature = 0;
  if (hPrinter == nullptr && pDeviceName != nullptr && own.get() == nullptr)
    Dbg_LogError(kCaps, "no printer");
  if (hPrinter != nullptr) {
    nx::ui::PrinterInfo2 info;
    if (nx::ui::read_printer_info2(hPrinter, info) && !MISC_SetPrinterInfo(info.get()->pPrinterName))
      Dbg_Log(kCaps, "MISC_SetPrinterInfo Fail!");
    printerFeature = nx::read_printer_feature(hPrinter);
    driverFeature = nx::read_driver_feature(hPrinter);
  }
  auto env = std::unique_ptr<ENVIRONMENT>(new (std::nothrow) ENVIRONMENT{});
  if (env == nullptr) {
    Dbg_LogError(kCaps, "MEMALLOC fail!");
    return kFail;
  }
  // The driver defaults are set into env first, and pDevMode is then validated into the same env;
  // if either step fails, the call ends with kFail before any capability is answered.
  if (!SetDefaultDevMode(env.get(), pDeviceName, UI_IsMetric())) {
    Dbg_LogError(kCaps, "SetDefaultDevMode fail!");
    return kFail;
  }
  if (!ValidateSetDevMode(env.get(), pDevMode)) {
    Dbg_LogError(kCaps, "ValidateSetDevMode fail!");
    return kFail;
  }
  std::array<PAPERFORMAT, PAPER_TABLE_ROWS> papers{};
  std::array<TRAYINFO, TRAY_TABLE_ROWS> trays{};
  // The tables are read only for the capabilities that use them, and only with a handle; otherwise
  // they stay zeroed and answer as empty lists.
  if (hPrinter != nullptr) {
    switch (iDevCap) {
      case DC_PAPERS:
      case DC_PAPERSIZE:
      case DC_MINEXTENT:
      case DC_MAXEXTENT:
      case DC_PAPERNAMES:
      case DC_MEDIAREADY:
        nx::read_printer_paper_table(hPrinter, driverFeature, papers);
        break;
      case DC_BINS:
      case DC_BINNAMES:
        nx::read_printer_tray_table(hPrinter, driverFeature, trays);
        break;
      default:
        break;
    }
  }
  const DEVMODEW& dm = env->dm;
  // The list is built on demand for the three form capabilities; without a printer it is empty, so
  // those queries return 0.
  const auto forms = [&] {
    return hPrinter != nullptr ? GetDatabaseForms(hPrinter, papers) : std::vector<LOGICAL_FORM>{};
  };
  switch (iDevCap) {
    case DC_FIELDS:
      return dm.dmFields;
    case DC_PAPERS: {
      const auto list = forms();
      if (pvOutput != nullptr)
        for (std::size_t i = 0; i < list.size(); ++i)
          put_value<WORD>(pvOutput, i, static_cast<WORD>(list[i].PaperCode));
      return static_cast<DWORD>(list.size());
    }
    case DC_PAPERSIZE: {
      const auto list = forms();
      if (pvOutput != nullptr)
        for (std::size_t i = 0; i < list.size(); ++i) {
          // GetDatabaseForms stores sizes as ten times the table value, and this divides by 100,
          // so the answer is a tenth of the table value, the same scale the extents use.
          put_value<LONG>(pvOutput, 2 * i, list[i].info.Size.cx / 100);
          put_value<LONG>(pvOutput, 2 * i + 1, list[i].info.Size.cy / 100);
        }
      return static_cast<DWORD>(list.size());
    }
    case DC_PAPERNAMES: {
      const auto list = forms();
      if (pvOutput != nullptr)
        for (std::size_t i = 0; i < list.size(); ++i) put_name(pvOutput, i, CCHPAPERNAME, list[i].name);
      return static_cast<DWORD>(list.size());
    }
    case DC_MINEXTENT:
    case DC_MAXEXTENT:
      return hPrinter != nullptr ? PsCalcMinMaxExtent(hPrinter, papers, iDevCap) : kFail;
    case DC_BINS:
    case DC_BINNAMES: {
      DWORD count = 0;
      for (const TRAYINFO& t : trays) {
        if (t.code == 0) break;
        if (pvOutput != nullptr) {
          if (iDevCap == DC_BINS)
            put_value<WORD>(pvOutput, count, static_cast<WORD>(t.code));
          else
            put_name(pvOutput, count, CCHBINNAME, UI_LoadString(t.NameID));
        }
        ++count;
      }
      return count;
    }
    case DC_DUPLEX:
      Dbg_Log(kCaps, "DC_DUPLEX dwRet = %d", 1);
      return 1;
    case DC_SIZE:
      return dm.dmSize;
    case DC_EXTRA:
      return dm.dmDriverExtra;
    case DC_VERSION:
      return dm.dmSpecVersion;
    case DC_DRIVER:
      return dm.dmDriverVersion;
    case DC_ENUMRESOLUTIONS:
      return PsEnumResolutions(static_cast<LONG*>(pvOutput), printerFeature);
    case DC_FILEDEPENDENCIES:
      if (pvOutput != nullptr) put_value<WCHAR>(pvOutput, 0, 0);
      return 0;
    case DC_TRUETYPE:
      return (dm.dmFields & DM_TTOPTION) != 0 ? 1 : 0;
    case DC_ORIENTATION:
      return 270;
    case DC_COPIES:
      return 999;
    case DC_COLLATE:
      return 1;
    case DC_PERSONALITY:
      if (pvOutput != nullptr) put_name(pvOutput, 0, CCHPERSONALITY, kPersonality);
      return 1;
    case DC_MEDIAREADY: {
      // Under MISC_IsDTM the call answers 0 ready papers without reading the table.
      if (MISC_IsDTM()) {
        Dbg_Log(kCaps, "DTM program %s call!", "test");
        return 0;
      }
      const DWORD count = Cap_MediaReady(papers, static_cast<WCHAR*>(pvOutput));
      Dbg_Log(kCaps, "DC_MEDIAREADY ret = %d", static_cast<int>(count));
      return count;
    }
    case DC_STAPLE:
      return 0;
    case DC_PRINTRATEPPM:
      // The "PrintSpeed" printer-data value is returned, with 30 as its fallback and as the answer
      // when there is no printer.
      return hPrinter != nullptr ? MISC_GetPrinterDataDWORD(hPrinter, u"PrintSpeed", 30) : 30;
    case DC_COLORDEVICE:
      return 0;
    case DC_MEDIATYPENAMES:
    case DC_MEDIATYPES:
      // Both answers walk one media-kind table: types are DWORD codes and names are 64-character
      // slots. The count is returned even when pvOutput is null.
      if (pvOutput != nullptr)
        for (std::size_t i = 0; i < nx::kMediaKinds.size(); ++i) {
          if (iDevCap == DC_MEDIATYPES)
            put_value<DWORD>(pvOutput, i, static_cast<DWORD>(nx::kMediaKinds[i].code));
          else
            put_name(pvOutput, i, CCHPAPERNAME, nx::to_utf16(nx::kMediaKinds[i].name));
        }
      return static_cast<DWORD>(nx::kMediaKinds.size());
    default:
      return kFail;
  }
}
