// Loading the user-interface driver and calling its entry points; the installation's driver
// settings it copies into a new printer's data.
#include "uidrv-host.h"

#include <dlfcn.h>

#include <array>
#include <fstream>

#include "cli-support.h"
#include "nx/misc-driver-setting.h"
#include "nx/registry.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace nx::cli {
namespace {

// One driver setting that the printer event copies; `is_installation_value` requires both the name
// and this type to match.
struct InstallationValue {
  std::u16string_view name;
  DWORD type;
  std::size_t max_chars;  // texts: characters the copy reads, terminator included
};

// The driver settings the printer event copies, with the types and lengths it reads them with.
constexpr std::array<InstallationValue, 20> kInstallation{{
    {u"DriverFeature", REG_DWORD, 0},    {u"PrintSpeed", REG_DWORD, 0},     {u"Language", REG_DWORD, 0},
    {u"CompanyLogo", REG_DWORD, 0},      {u"PrinterPhoto", REG_DWORD, 0},   {u"PageLogo", REG_DWORD, 0},
    {u"NetPort", REG_DWORD, 0},          {u"ComponentID", REG_DWORD, 0},    {u"DataFile", REG_SZ, 260},
    {u"DriverVersion", REG_SZ, 130},     {u"WebAddress", REG_SZ, 130},      {u"wmAppName", REG_SZ, 260},
    {u"wmIniFile", REG_SZ, 260},         {u"DriverMediaType", REG_SZ, 130}, {u"DriverPaperTray", REG_SZ, 130},
    {u"DriverPaperFormat", REG_SZ, 130}, {u"PrintArea", REG_SZ, 130},       {u"DefaultDM", REG_SZ, 130},
    {u"NoxDriverUI", REG_SZ, 260},       {u"smAppName", REG_SZ, 260},
}};

// Case-insensitive linear search over the table; null for a name it does not hold.
const InstallationValue* installation_entry(std::u16string_view name) {
  for (const InstallationValue& v : kInstallation)
    if (u16eq_ci(v.name, name)) return &v;
  return nullptr;
}

// Counts UTF-16 units before the first NUL pair or the end of the data; bytes "A\0B\0\0\0" give 2,
// and an odd trailing byte is not counted.
std::size_t text_chars(const std::vector<BYTE>& data) {
  std::size_t n = 0;
  while (2 * n + 1 < data.size() && (data[2 * n] != 0 || data[2 * n + 1] != 0)) ++n;
  return n;
}

}  // namespace

std::unique_ptr<UiDriver> UiDriver::load(std::string& error) {
  const std::filesystem::path path = find_module(Module::UiDriver, error);
  if (path.empty()) return nullptr;
  std::unique_ptr<UiDriver> d(new UiDriver);
  // RTLD_NOW resolves every symbol at load time, so a module with unresolved dependencies fails
  // here rather than on its first call.
  d->module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (d->module_ == nullptr) {
    const char* why = dlerror();
    error =
        "the user-interface driver " + path.string() + " cannot be loaded: " + (why != nullptr ? why : "");
    return nullptr;
  }
  d->printer_event_ = reinterpret_cast<PFN_DrvPrinterEvent>(dlsym(d->module_, "DrvPrinterEvent"));
  d->caps_ = reinterpret_cast<PFN_DrvDeviceCapabilities>(dlsym(d->module_, "DrvDeviceCapabilities"));
  d->query_ = reinterpret_cast<PFN_DevQueryPrintEx>(dlsym(d->module_, "DevQueryPrintEx"));
  d->document_event_ = reinterpret_cast<PFN_DrvDocumentEvent>(dlsym(d->module_, "DrvDocumentEvent"));
  d->document_properties_ =
      reinterpret_cast<PFN_DrvDocumentProperties>(dlsym(d->module_, "DrvDocumentProperties"));
  if (d->document_properties_ == nullptr || d->printer_event_ == nullptr || d->caps_ == nullptr ||
      d->query_ == nullptr || d->document_event_ == nullptr) {
    error = "the user-interface driver " + path.string() + " lacks one of its entry points";
    // Returning drops `d`, whose destructor closes the module that was opened.
    return nullptr;
  }
  return d;
}

UiDriver::~UiDriver() {
  if (module_ != nullptr) dlclose(module_);
}

BOOL UiDriver::printer_event(std::u16string_view printer, int event) const {
  // Copied into an owned string because the entry point takes a mutable, NUL-terminated name,
  // which a string_view does not guarantee.
  std::u16string name(printer);
  return printer_event_(name.data(), event, 0, 0);
}

DWORD UiDriver::capabilities(HANDLE printer, std::u16string_view name, WORD index, void* out) const {
  std::u16string device(name);
  return caps_(printer, device.data(), index, out, nullptr);
}

bool UiDriver::query_print(HANDLE printer, std::span<const BYTE> record, std::string& reason) const {
  // The record is handed over in a buffer of its own size, which the driver checks it against.
  std::vector<BYTE> copy(record.begin(), record.end());
  // The driver writes its reason into this buffer; a first character still 0 after a refusal means
  // it gave none.
  std::array<WCHAR, 512> text{};
  DEVQUERYPRINT_INFO q{};
  q.cbSize = sizeof q;
  q.Level = 1;
  q.hPrinter = printer;
  // An empty record is passed as no settings at all rather than as a pointer to zero bytes.
  q.pDevMode = copy.empty() ? nullptr : reinterpret_cast<DEVMODEW*>(copy.data());
  q.cbDevMode = static_cast<DWORD>(copy.size());
  q.pszErrorStr = text.data();
  q.cchErrorStr = static_cast<DWORD>(text.size());
  if (query_(&q)) return true;
  reason = text[0] != 0 ? to_utf8(text.data()) : "the driver refused the job without saying why";
  return false;
}

int UiDriver::document_event(HANDLE printer, int event) const {
  return document_event_(printer, nullptr, event, 0, nullptr, 0, nullptr);
}

LONG UiDriver::document_properties(HANDLE printer, std::u16string_view name, DEVMODEW* out, DEVMODEW* in,
                                   DWORD mode) const {
  std::u16string device(name);
  return document_properties_(nullptr, printer, device.data(), out, in, mode);
}

namespace {
// Opened under HKEY_CURRENT_USER; each printer's record is a value named after the printer.
constexpr char16_t kPerUserKey[] = u"Printers\\DevModePerUser";
constexpr char16_t kDefaultValue[] = u"Default DevMode";
}  // namespace

std::vector<BYTE> read_saved_settings(HANDLE printer, std::u16string_view name, SavedSettings which) {
  std::vector<BYTE> data;
  DWORD type = 0, size = 0;
  if (which == SavedSettings::User) {
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kPerUserKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return {};
    const std::u16string value(name);
    // Only a REG_BINARY value of at most 64 KiB is read; any other type, a larger size or a
    // missing key gives an empty result, which callers take as "nothing saved".
    if (RegQueryValueEx(key, value.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
        type == REG_BINARY && size <= 64 * 1024) {
      data.resize(size);
      // A failing second read clears the buffer so a partly filled record is never returned.
      if (RegQueryValueEx(key, value.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        data.clear();
    }
    RegCloseKey(key);
    return data;
  }
  // The size query with no buffer is expected to report ERROR_MORE_DATA when the value exists; any
  // other result leaves the record empty.
  if (GetPrinterData(printer, kDefaultValue, &type, nullptr, 0, &size) == ERROR_MORE_DATA &&
      type == REG_BINARY && size <= 64 * 1024) {
    data.resize(size);
    if (GetPrinterData(printer, kDefaultValue, &type, data.data(), size, &size) != ERROR_SUCCESS)
      data.clear();
  }
  return data;
}

bool save_settings(HANDLE printer, std::u16string_view name, SavedSettings which,
                   std::span<const BYTE> record, std::string& error) {
  LONG rc = 0;
  if (which == SavedSettings::User) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // The key is created when it does not exist yet, so the first save for any printer works.
    rc = RegCreateKeyEx(HKEY_CURRENT_USER, kPerUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition);
    if (rc == ERROR_SUCCESS) {
      const std::u16string value(name);
      rc = RegSetValueEx(key, value.c_str(), 0, REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
      RegCloseKey(key);
    }
  } else {
    rc = static_cast<LONG>(
        SetPrinterData(printer, kDefaultValue, REG_BINARY, record.data(), static_cast<DWORD>(record.size())));
  }
  // The error carries the raw code from the registry or SetPrinterData call.
  if (rc != ERROR_SUCCESS) error = "the settings cannot be saved (error " + std::to_string(rc) + ")";
  return rc == ERROR_SUCCESS;
}

bool read_settings_record(const std::string& path, std::vector<BYTE>& out, std::string& error) {
  constexpr std::size_t kMaxRecord = 64 * 1024;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "the settings record " + path + " cannot be read";
    return false;
  }
  // One byte more than the limit is read, so an oversized file is detected without reading it
  // whole: a 70000-byte file yields 65537 bytes and is rejected.
  out.assign(kMaxRecord + 1, 0);
  f.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
  out.resize(static_cast<std::size_t>(f.gcount()));
  if (out.size() > kMaxRecord) {
    error = "the settings record " + path + " is larger than any settings record (64 KiB)";
    return false;
  }
  if (out.empty()) {
    error = "the settings record " + path + " is empty";
    return false;
  }
  return true;
}

bool is_installation_value(const nx::spool::PrinterDataValue& value) {
  const InstallationValue* entry = installation_entry(value.name);
  // A known name with another type does not count: DriverFeature given as REG_SZ is not an
  // installation value.
  return entry != nullptr && entry->type == value.type;
}

bool write_driver_settings(std::u16string_view driver, const std::vector<nx::spool::PrinterDataValue>& values,
                           std::string& error) {
  const std::u16string name(driver);
  const std::u16string path = MISC_DriverSettingKey(name.c_str());
  // The key holds this installation's values only: a value of an earlier installation of the same
  // driver that this one does not give must not be copied into the new printer.
  RegDeleteKey(HKEY_LOCAL_MACHINE, path.c_str());
  HKEY key = nullptr;
  DWORD disposition = 0;
  if (LONG rc = RegCreateKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               &disposition);
      rc != ERROR_SUCCESS) {
    error = "the driver settings of \"" + to_utf8(driver) + "\" cannot be written (error " +
            std::to_string(rc) + ")";
    return false;
  }
  bool ok = true;
  for (const nx::spool::PrinterDataValue& v : values) {
    if (!is_installation_value(v)) continue;
    const InstallationValue* entry = installation_entry(v.name);
    // `max_chars` includes the terminator: DriverVersion (130) accepts up to 129 characters, and a
    // 130-character text gives 131 > 130 and is refused.
    if (v.type == REG_SZ && text_chars(v.data) + 1 > entry->max_chars) {
      error = to_utf8(v.name) + " is longer than the " + std::to_string(entry->max_chars - 1) +
              " characters a printer's installation data can carry";
      ok = false;
      // The loop stops at the first bad value; values written before it remain in the key.
      break;
    }
    if (LONG rc =
            RegSetValueEx(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
        rc != ERROR_SUCCESS) {
      error =
          "the driver setting " + to_utf8(v.name) + " cannot be written (error " + std::to_string(rc) + ")";
      ok = false;
      break;
    }
  }
  // Reached on success and on every failure after creation, so the key handle is always closed.
  RegCloseKey(key);
  return ok;
}

}  // namespace nx::cli
