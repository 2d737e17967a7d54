/*
 * Reads a printer's watermark store and turns a named watermark into settings assignments.
 * `read_printer_watermarks` takes the store path, application name and DriverFeature from the
 * printer data, then reads the text and image lists through the store library and keeps the used
 * entries. `watermark_assignments` builds on it, searching texts before images and listing every
 * name in the store when nothing matches.
 */
#include "watermark-store.h"

#include <algorithm>
#include <array>

#include "nx/misc-printerdata.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace nx::cli {

bool read_printer_watermarks(const std::u16string& printer, PrinterWatermarks& out, std::string& error) {
  HANDLE h = nullptr;
  if (!OpenPrinter(printer.c_str(), &h, nullptr)) {
    error = "cannot open the printer \"" + to_utf8(printer) + "\"";
    return false;
  }
  WCHAR ini[MAX_PATH] = {}, app[MAX_PATH] = {};
  MISC_GetPrinterDataString(h, u"wmIniFile", ini, MAX_PATH);
  MISC_GetPrinterDataString(h, u"wmAppName", app, MAX_PATH);
  out.feature = MISC_GetPrinterDataDWORD(h, u"DriverFeature", 0);
  ClosePrinter(h);
  out.ini = ini;
  out.app = app;
  out.text.clear();
  out.image.clear();
  // A printer without a store path is not an error: it succeeds with both lists empty.
  if (out.ini.empty()) return true;
  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
    // The array is sized for the text list and reused for images; the span passes only `entries`
    // slots, and only those are filled with defaults.
    std::array<WMITEM, WM_TEXT_ENTRIES> list{};
    const std::size_t entries = kind == WM_KIND_TEXT ? WM_TEXT_ENTRIES : WM_IMAGE_ENTRIES;
    std::fill_n(list.begin(), entries, WM_DefaultItem(kind));
    int count = 0;
    (void)WM_ReadWM(u"", u"", std::span<WMITEM>(list.data(), entries), kind, &count, u"", printer.c_str(),
                    600, out.feature, app, ini);
    auto& dst = kind == WM_KIND_TEXT ? out.text : out.image;
    // Entry 0 is skipped and only entries marked Used are kept, in store order.
    for (std::size_t i = 1; i < entries; ++i)
      if (list[i].Used) dst.push_back(list[i]);
  }
  return true;
}

bool watermark_assignments(const std::u16string& printer, const std::string& name,
                           std::vector<std::string>& sets, std::string& error) {
  PrinterWatermarks store;
  if (!read_printer_watermarks(printer, store, error)) return false;
  if (store.ini.empty()) {
    error = "the printer \"" + to_utf8(printer) +
            "\" has no watermark store (its wmIniFile is empty): nxprint printer repair " + to_utf8(printer) +
            " puts its profile's values back";
    return false;
  }
  const std::u16string wanted = to_utf16(name);
  for (int kind : {WM_KIND_TEXT, WM_KIND_IMAGE}) {
    for (const WMITEM& item : kind == WM_KIND_TEXT ? store.text : store.image) {
      // Exact, case-sensitive comparison; the first match wins, so a text watermark shadows an
      // image of the same name.
      if (nx::u16view(item.szName) != wanted) continue;
      sets.push_back("wmName=" + to_utf8(item.szName));
      sets.push_back("wmString=" + to_utf8(item.szString));
      // WMBGEnable is "1" for an image watermark and "0" for a text one, so the choice also
      // selects the watermark's kind.
      sets.push_back(std::string("WMBGEnable=") + (kind == WM_KIND_IMAGE ? "1" : "0"));
      return true;
    }
  }
  std::string names;
  // Every name in the store, texts then images, comma-separated, goes into the error so the user
  // sees what can be chosen.
  for (const auto* list : {&store.text, &store.image})
    for (const WMITEM& item : *list) names += (names.empty() ? "" : ", ") + to_utf8(item.szName);
  error = "the printer \"" + to_utf8(printer) + "\" has no watermark \"" + name + "\"" +
          (names.empty() ? std::string(" (it has none yet)") : "; it has: " + names) +
          " (nxprint watermark list -P PRINTER, nxprint watermark add-text NAME --text TEXT -P PRINTER)";
  return false;
}

}  // namespace nx::cli
