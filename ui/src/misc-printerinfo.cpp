// Installation data: the copy of the installation's driver settings into the printer's own
// printer data, and the repair of program paths that point into another folder.
#include <array>
#include <cstring>
#include <string>

#include "nx/misc-driver-setting.h"
#include "nx/misc-path.h"
#include "nx/misc-printerdata.h"
#include "nx/strings.h"
#include "nx/uidrv-data.h"
#include "ui-private.h"

namespace {

constexpr const char* kSet = "MISC_SetPrinterInfo";
// 520 bytes, which is 260 WCHARs.
constexpr DWORD kTextBytes = 520;

enum class Prefix { None, SharedDocuments, DriverFolder };

// One row of the copy table; maxBytes is passed on to the driver-setting read for texts and is 0
// for DWORD rows.
struct CopiedValue {
  const char16_t* name;
  DWORD type;
  Prefix prefix;
  DWORD maxBytes;  // for texts
};

// The installation's values copied on the first configuration, in this order.
constexpr std::array<CopiedValue, 20> kCopied{{
    {u"DriverFeature", REG_DWORD, Prefix::None, 0},
    {u"PrintSpeed", REG_DWORD, Prefix::None, 0},
    {u"DataFile", REG_SZ, Prefix::SharedDocuments, kTextBytes},
    {u"DriverVersion", REG_SZ, Prefix::None, 260},
    {u"WebAddress", REG_SZ, Prefix::None, 260},
    {u"CompanyLogo", REG_DWORD, Prefix::None, 0},
    {u"PrinterPhoto", REG_DWORD, Prefix::None, 0},
    {u"PageLogo", REG_DWORD, Prefix::None, 0},
    {u"NetPort", REG_DWORD, Prefix::None, 0},
    {u"ComponentID", REG_DWORD, Prefix::None, 0},
    {u"wmAppName", REG_SZ, Prefix::DriverFolder, kTextBytes},
    {u"wmIniFile", REG_SZ, Prefix::SharedDocuments, kTextBytes},
    {u"DriverMediaType", REG_SZ, Prefix::None, 260},
    {u"DriverPaperTray", REG_SZ, Prefix::None, 260},
    {u"DriverPaperFormat", REG_SZ, Prefix::None, 260},
    {u"PrintArea", REG_SZ, Prefix::None, 260},
    {u"DefaultDM", REG_SZ, Prefix::None, 260},
    {u"NoxDriverUI", REG_SZ, Prefix::DriverFolder, kTextBytes},
    {u"smAppName", REG_SZ, Prefix::DriverFolder, kTextBytes},
    {u"AtmMode", REG_DWORD, Prefix::None, 0},  // from the status monitor key, see below
}};

// True only when SetPrinterData returns ERROR_SUCCESS.
bool write_dword(HANDLE h, LPCWSTR name, DWORD value) {
  return SetPrinterData(h, name, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
         ERROR_SUCCESS;
}

// Texts are stored in a 520-byte field, as every reader expects at most that.
bool write_text(HANDLE h, LPCWSTR name, std::u16string_view text) {
  // The field is zero-initialised and all 520 bytes are written, whatever the text's length.
  std::array<WCHAR, kTextBytes / 2> field{};
  nx::ui::put_field_text(field.data(), field.size(), text);
  return SetPrinterData(h, name, REG_SZ, reinterpret_cast<const BYTE*>(field.data()), kTextBytes) ==
         ERROR_SUCCESS;
}

// Empty when MISC_GetPathName fails; callers treat an empty result as no folder.
std::u16string folder(DWORD selector) {
  std::array<WCHAR, 520> buffer{};
  if (!MISC_GetPathName(buffer.data(), static_cast<DWORD>(buffer.size()), selector)) return {};
  return buffer.data();
}

// The status monitor key's name: the driver setting "smAppName" without its extension; empty when
// the setting is missing or has no extension.
std::u16string status_monitor_key(LPCWSTR driver) {
  std::array<WCHAR, 260> name{};
  if (!MISC_GetStringFromDriverSetting(driver, u"smAppName", name.data(), static_cast<DWORD>(name.size()),
                                       kTextBytes))
    return {};
  std::u16string text = name.data();
  // The last dot counts, so "monitor.exe" gives "monitor" and "a.b.exe" gives "a.b".
  const std::size_t dot = text.rfind(u'.');
  if (dot == std::u16string::npos) return {};
  text.resize(dot);
  return text;
}

// The status monitor key's value wins: when it is found and written the function returns; when its
// write fails, the driver setting is tried next. Nothing is written when neither source has a
// value.
void set_language(HANDLE h, LPCWSTR driver) {
  DWORD language = 0;
  if (const std::u16string key = status_monitor_key(driver);
      !key.empty() && MISC_GetRegValue(u"Language", &language, key.c_str())) {
    if (write_dword(h, u"Language", language)) return;
    Dbg_LogError(kSet, "set language error");
  }
  if (MISC_GetValueFromDriverSetting(driver, u"Language", &language) &&
      !write_dword(h, u"Language", language))
    Dbg_LogError(kSet, "set language error");
}

void copy_driver_settings(HANDLE h, LPCWSTR driver) {
  Dbg_Log(kSet, "copy reg value");
  // Folders are read once before the loop; an empty folder leaves the bare setting as the value.
  const std::u16string shared = folder(MISC_PATH_COMMON_DOCUMENTS);
  const std::u16string driverFolder = folder(MISC_PATH_DRIVER);
  const std::u16string smKey = status_monitor_key(driver);
  for (const CopiedValue& v : kCopied) {
    bool ok = true;
    if (v.type == REG_DWORD) {
      DWORD value = 0;
      // AtmMode alone is read from the status monitor key instead of the driver setting, and is
      // skipped when that key's name is empty.
      const bool found = std::u16string_view(v.name) == u"AtmMode"
                             ? !smKey.empty() && MISC_GetRegValue(v.name, &value, smKey.c_str())
                             : MISC_GetValueFromDriverSetting(driver, v.name, &value) != 0;
      // A missing value is skipped, leaving whatever the printer data already holds.
      if (!found) continue;
      ok = write_dword(h, v.name, value);
    } else {
      std::array<WCHAR, kTextBytes / 2> text{};
      if (!MISC_GetStringFromDriverSetting(driver, v.name, text.data(), static_cast<DWORD>(text.size()),
                                           v.maxBytes))
        continue;
      // An installation names its files; a setting that is a whole path already (given by hand,
      // or a program installed elsewhere) is taken as it is.
      const std::u16string_view setting(text.data());
      // A leading slash or backslash, or a colon as the second character (as in "C:\x"), marks a
      // whole path; otherwise "app.exe" with the DriverFolder prefix becomes the driver folder
      // followed by "app.exe".
      const bool whole_path = !setting.empty() && (setting.front() == u'/' || setting.front() == u'\\' ||
                                                   (setting.size() > 1 && setting[1] == u':'));
      std::u16string value = whole_path                            ? std::u16string()
                             : v.prefix == Prefix::SharedDocuments ? shared
                             : v.prefix == Prefix::DriverFolder    ? driverFolder
                                                                   : std::u16string();
      value += setting;
      ok = write_text(h, v.name, value);
    }
    if (!ok) Dbg_LogError(kSet, "set %s error", nx::to_utf8(v.name).c_str());
  }
  std::array<WCHAR, 260> jobBuild{};
  // Job Build is written only when reading it returns 0; the logged error number is always 0.
  if (MISC_GetPrinterDataString(h, u"Job Build", jobBuild.data(), static_cast<DWORD>(jobBuild.size())) == 0) {
    const std::u16string name = folder(MISC_PATH_SPL);
    if (name.empty() || !write_text(h, u"Job Build", name))
      Dbg_LogError(kSet, "GetPrinterData KEYNAME_JOB_BUILD_NAME fail! error = %d", 0);
  }
}

// Closes the printer handle when it leaves scope, so every early return of MISC_SetPrinterInfo
// closes it; copying is deleted so the handle can't be closed twice.
class PrinterCloser {
 public:
  explicit PrinterCloser(HANDLE h) : h_(h) {}
  ~PrinterCloser() {
    if (h_ != nullptr) ClosePrinter(h_);
  }
  PrinterCloser(const PrinterCloser&) = delete;
  PrinterCloser& operator=(const PrinterCloser&) = delete;

 private:
  HANDLE h_;
};

}  // namespace

// Returns FALSE for a null name, a failed open, unreadable info, or a printer that isn't local or
// has a server name. The language is set on every call, but the driver settings are copied only
// when DriverPaperFormat reads as 0. Returns TRUE only when the port's Xcv open fails.
BOOL MISC_SetPrinterInfo(LPCWSTR printerName) {
  nx::ui::LogScope scope(kSet);
  PRINTER_DEFAULTS defaults{nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE h = nullptr;
  if (printerName == nullptr || !OpenPrinter(printerName, &h, &defaults)) return FALSE;
  PrinterCloser closer(h);
  nx::ui::PrinterInfo2 info;
  if (!nx::ui::read_printer_info2(h, info)) return FALSE;
  const PRINTER_INFO_2* p = info.get();
  if ((p->Attributes & PRINTER_ATTRIBUTE_LOCAL) == 0) {
    Dbg_Log(kSet, "SHARE PRINTER");
    return FALSE;
  }
  if (p->pServerName != nullptr && p->pServerName[0] != 0) {
    Dbg_Log(kSet, "SHARE PRINTER, %s", nx::to_utf8(p->pServerName).c_str());
    return FALSE;
  }
  // A null driver name is passed on as an empty text.
  const LPCWSTR driver = p->pDriverName != nullptr ? p->pDriverName : u"";
  set_language(h, driver);
  std::array<WCHAR, 260> paper{};
  if (MISC_GetPrinterDataString(h, u"DriverPaperFormat", paper.data(), static_cast<DWORD>(paper.size())) == 0)
    copy_driver_settings(h, driver);

  // The queue's network address comes from its port's configuration channel, which the port
  // layer does not offer yet: the open fails as it does for a port without one.
  std::u16string xcv = u",XcvPort ";
  // The name follows the spooler's ",XcvPort <port>" form; with no port name, only the prefix is
  // used.
  if (p->pPortName != nullptr) xcv += p->pPortName;
  PRINTER_DEFAULTS admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE hXcv = nullptr;
  if (!OpenPrinter(xcv.c_str(), &hXcv, &admin)) return TRUE;
  // An open that succeeds is closed at once and reported as ERROR_NOT_SUPPORTED, making the call
  // return FALSE.
  ClosePrinter(hXcv);
  Dbg_LogError(kSet, "GetConfigInfo error = %d", static_cast<int>(ERROR_NOT_SUPPORTED));
  return FALSE;
}

// Of the three program paths, each one that doesn't start with the driver folder has its directory
// replaced by that folder and keeps its file name, so "D:\old\app.exe" becomes the driver folder
// followed by "app.exe". Both the ui field and the printer data are updated. Nothing changes when
// the driver folder is unknown.
void RegDataCorrection(HANDLE hPrinter, UIDATA* ui) {
  const std::u16string driverFolder = folder(MISC_PATH_DRIVER);
  if (driverFolder.empty()) return;
  struct Path {
    WCHAR* field;
    const char16_t* name;
  };
  const std::array<Path, 3> paths{
      {{ui->wmAppName, u"wmAppName"}, {ui->NoxDriverUI, u"NoxDriverUI"}, {ui->smAppName, u"smAppName"}}};
  for (const Path& p : paths) {
    const std::u16string_view stored(p.field);
    // starts_with compares the characters exactly, so a path that differs only in letter case
    // still counts as moved.
    if (stored.starts_with(driverFolder)) continue;
    const std::size_t slash = stored.find_last_of(u"/\\");
    // A bare file name with no separator is left as it is.
    if (slash == std::u16string_view::npos) continue;
    const std::u16string moved = driverFolder + std::u16string(stored.substr(slash + 1));
    nx::ui::put_field_text(p.field, UI_PATH_CHARS, moved);
    if (!write_text(hPrinter, p.name, moved))
      Dbg_LogError("RegDataCorrection", "set %s error", nx::to_utf8(p.name).c_str());
  }
}
