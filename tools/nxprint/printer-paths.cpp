/*
 * Puts in place what an installation needs beyond a profile's values: links the driver's programs
 * into the driver folder, turns bare file names in three printer-data values into full paths, and
 * fills a printer's watermark store with the built-in texts. `folder_of` supplies the folders with
 * a trailing slash so a file name can be appended directly, and `sz_text` decodes REG_SZ data for
 * the path rewrite. `create_default_watermarks` opens the printer by name, so the printer must
 * already exist, and reads its store location and feature bits from that printer's data.
 */
#include "printer-paths.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "cli-support.h"
#include "nx/feature.h"
#include "nx/misc-native.h"
#include "nx/misc-path.h"
#include "nx/misc-printerdata.h"
#include "nx/spool.h"
#include "nx/strings.h"
#include "nx/wm-store.h"

namespace nx::cli {
namespace {

namespace fs = std::filesystem;
using nx::spool::PrinterDataValue;

// True only for a non-empty text with no '/' or '\': "wm.ini" qualifies, "/srv/wm.ini" does not,
// so a value that already holds a path is left as it is.
bool bare_name(std::u16string_view v) {
  return !v.empty() && v.find_first_of(u"/\\") == std::u16string_view::npos;
}

// Decodes little-endian UTF-16 pairs up to the first NUL or the end of the data; an odd trailing
// byte is ignored. Bytes 41 00 42 00 00 00 give "AB".
std::u16string sz_text(const PrinterDataValue& v) {
  std::u16string out;
  for (std::size_t i = 0; i + 1 < v.data.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(v.data[i] | v.data[i + 1] << 8);
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

// Prefers the program in the running program's own folder; only "statusmon" can fall back to the
// build-tree path, and only when that macro is compiled in. An empty path means neither is a
// regular file.
fs::path program_beside_us(const std::string& name) {
  std::error_code ec;
  if (const fs::path here = program_folder(); !here.empty() && fs::is_regular_file(here / name, ec))
    return here / name;
#ifdef NXPRINT_BUILD_STATUSMON
  if (name == "statusmon" && fs::is_regular_file(NXPRINT_BUILD_STATUSMON, ec)) return NXPRINT_BUILD_STATUSMON;
#endif
  return {};
}

std::u16string folder_of(DWORD selector) {
  WCHAR buf[MAX_PATH] = {};
  // On failure the result is empty, which callers treat as "no folder".
  if (!MISC_GetPathName(buf, MAX_PATH, selector)) return {};
  std::u16string folder = buf;
  if (!folder.empty() && folder.back() != u'/') folder += u'/';
  return folder;
}

}  // namespace

bool install_driver_files(std::string& error) {
  const std::u16string folder = folder_of(MISC_PATH_DRIVER);
  const fs::path native = nx::misc::native_path(folder);
  std::error_code ec;
  // The comma operator runs create_directories and then tests its error code; a folder that
  // already exists leaves `ec` clear and is not an error.
  if (folder.empty() || (fs::create_directories(native, ec), ec)) {
    error = "cannot make the driver folder " + native.string() + ": " + ec.message();
    return false;
  }
  for (const char* program : {"statusmon"}) {
    const fs::path target = program_beside_us(program);
    if (target.empty()) continue;  // not built or installed: the driver says so when it needs it
    const fs::path link = native / program;
    std::error_code read_ec;
    // A failed read yields an empty path, which never equals the non-empty target, so only a link
    // already pointing at the target is skipped and repeated installations leave it untouched.
    if (fs::read_symlink(link, read_ec) == target) continue;
    // Whatever sits at the link's place (an old link or a file) is removed first; this error is
    // not checked because create_symlink overwrites `ec` and reports any lasting problem.
    fs::remove(link, ec);
    fs::create_symlink(target, link, ec);
    if (ec) {
      error = "cannot place " + std::string(program) + " in the driver folder " + native.string() + ": " +
              ec.message();
      return false;
    }
  }
  return true;
}

// Only REG_SZ values whose text is a bare name and whose name is wmIniFile, wmAppName or smAppName
// (any case) change. "wm.ini" in wmIniFile becomes the shared documents folder plus "/wm.ini"; a
// value is left unchanged when its folder cannot be obtained.
void place_installation_paths(std::vector<PrinterDataValue>& values) {
  for (PrinterDataValue& v : values) {
    if (v.type != REG_SZ) continue;
    const std::u16string text = sz_text(v);
    if (!bare_name(text)) continue;
    const bool store = u16eq_ci(v.name, u"wmIniFile");
    if (!store && !u16eq_ci(v.name, u"wmAppName") && !u16eq_ci(v.name, u"smAppName")) continue;
    const std::u16string folder = folder_of(store ? MISC_PATH_COMMON_DOCUMENTS : MISC_PATH_DRIVER);
    if (!folder.empty()) v = nx::spool::sz_value(v.name, folder + text);
  }
}

int create_default_watermarks(const std::u16string& printer) {
  HANDLE h = nullptr;
  // Returns 0 without writing anything when the printer cannot be opened, when the watermark
  // feature bit is clear, or when the printer has no store.
  if (!OpenPrinter(printer.c_str(), &h, nullptr)) return 0;
  const DWORD feature = MISC_GetPrinterDataDWORD(h, u"DriverFeature", 0);
  WCHAR ini[MAX_PATH] = {}, app[MAX_PATH] = {};
  MISC_GetPrinterDataString(h, u"wmIniFile", ini, MAX_PATH);
  MISC_GetPrinterDataString(h, u"wmAppName", app, MAX_PATH);
  // The printer is closed before the store is touched; everything needed has been copied into
  // local buffers.
  ClosePrinter(h);
  if (!(feature & nx::drv_feature::kMonotypeWatermark) || ini[0] == 0) return 0;
  std::error_code ec;
  // The store's folder is created so that the save below can write the file; a failure here is
  // left to show up in that save.
  fs::create_directories(nx::misc::native_path(nx::u16view(ini)).parent_path(), ec);
  std::array<WMITEM, WM_TEXT_ENTRIES> list{};
  std::fill(list.begin(), list.end(), WM_DefaultItem(WM_KIND_TEXT));
  int count = 0;
  (void)WM_ReadWM(u"", u"", list, WM_KIND_TEXT, &count, u"", printer.c_str(), 600, feature, app, ini);
  const int added = CreateDefaultWMItem(list, WM_BuiltinTexts(), printer.c_str(), feature, app);
  // The store is rewritten only when at least one built-in text was added, so an up-to-date store
  // is not touched.
  if (added > 0) (void)WM_SaveWM(ini, WM_KIND_TEXT, list);
  return added;
}

}  // namespace nx::cli
