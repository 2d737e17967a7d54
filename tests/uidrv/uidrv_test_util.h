// Printers for the user-interface driver's tests: an installation's driver settings in the
// registry substitute and a local queue of that driver whose printer data the driver fills.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nx/misc-driver-setting.h"
#include "nx/registry.h"
#include "nx/spool-admin.h"
#include "nx/spool.h"
#include "nx/uidrv-data.h"
#include "nx_test_root.h"

namespace uidrvtest {

// One registry value for a driver's settings key; `type` decides whether `text` or `number` is
// written, and the other field is ignored.
struct Setting {
  std::u16string name;
  DWORD type;
  std::u16string text;
  DWORD number = 0;
};
// A REG_SZ setting; `number` keeps its default of 0 and is never written.
inline Setting sz(std::u16string name, std::u16string text) {
  return {std::move(name), REG_SZ, std::move(text)};
}
// A REG_DWORD setting; its `text` stays empty and is never written.
inline Setting dword(std::u16string name, DWORD v) {
  return {std::move(name), REG_DWORD, {}, v};
}

// Creates or opens the settings key under HKEY_LOCAL_MACHINE at the path MISC_DriverSettingKey
// derives from `key`, then writes the settings in order, so a later setting of the same name
// replaces an earlier one. The results of the single value writes are not checked.
inline void write_settings(const std::u16string& key, const std::vector<Setting>& settings) {
  HKEY h = nullptr;
  DWORD disposition = 0;
  // ASSERT_EQ returns from this void function when the key cannot be created, so nothing is
  // written and RegCloseKey is not reached.
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, MISC_DriverSettingKey(key.c_str()).c_str(), 0, nullptr, 0,
                           KEY_ALL_ACCESS, nullptr, &h, &disposition),
            ERROR_SUCCESS);
  for (const Setting& s : settings) {
    // Any type other than REG_DWORD is written as REG_SZ; its byte count includes the terminating
    // zero at two bytes per character, so u"0.1" takes (3 + 1) * 2 = 8 bytes.
    if (s.type == REG_DWORD)
      RegSetValueEx(h, s.name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&s.number), sizeof(DWORD));
    else
      RegSetValueEx(h, s.name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(s.text.c_str()),
                    static_cast<DWORD>((s.text.size() + 1) * 2));
  }
  RegCloseKey(h);
}

// The network model: raster class, job storage, sorting, two trays, a user-defined size.
inline std::vector<Setting> network_model() {
  // The values are written exactly as given; each list is a '|'-separated string that also ends
  // with a '|'.
  return {dword(u"DriverFeature", 0x09014000),
          dword(u"PrintSpeed", 40),
          dword(u"Language", 1031),
          dword(u"NetPort", 9101),
          sz(u"DriverVersion", u"0.1"),
          sz(u"DriverPaperFormat", u"15874|15887|15888|15875|7172|15884|15892|15889|5216|"),
          sz(u"DriverPaperTray", u"154618|261888|154369|153858|"),
          sz(u"DriverMediaType", u"256|264|266|2|17|275|276|1|3|5|"),
          sz(u"PrintArea", u"762|2159|1270|3556|"),
          sz(u"DefaultDM", u"0|0|0|300|0|3|")};
}
// The default model: A4, Letter and Legal from the main tray.
inline std::vector<Setting> default_model() {
  // Unlike network_model, this gives no NetPort, DriverVersion, PrintArea or DefaultDM value.
  return {dword(u"DriverFeature", 0x09000000),
          dword(u"PrintSpeed", 20),
          dword(u"Language", 1033),
          sz(u"DriverPaperFormat", u"3074|3087|3088|"),
          sz(u"DriverPaperTray", u"131578|"),
          sz(u"DriverMediaType", u"0|8|")};
}

// A local queue of `driver` with the given own printer data (capability items and the like).
inline void add_queue(const std::u16string& name, const std::u16string& driver,
                      std::vector<nx::spool::PrinterDataValue> data = {},
                      DWORD attributes = PRINTER_ATTRIBUTE_LOCAL, const std::u16string& port = u"NUL:") {
  // add_printer puts its failure text in `error`, and the assertion prints it beside the failure.
  nx::spool::PrinterDefinition def;
  def.name = name;
  def.port = port;
  def.driver = driver;
  def.attributes = attributes;
  def.data = std::move(data);
  std::string error;
  ASSERT_TRUE(nx::spool::add_printer(def, &error)) << error;
}

// Owns one printer handle for a test's scope; copying is deleted so that only one destructor
// closes it, and a null handle is never closed.
class Printer {
 public:
  explicit Printer(const std::u16string& name) { EXPECT_TRUE(OpenPrinter(name.c_str(), &h_, nullptr)); }
  ~Printer() {
    if (h_ != nullptr) ClosePrinter(h_);
  }
  Printer(const Printer&) = delete;
  Printer& operator=(const Printer&) = delete;
  HANDLE get() const { return h_; }

 private:
  HANDLE h_ = nullptr;
};

// Offers GetPrinterData two bytes less than the 300-character buffer, so the last character stays
// zero and the returned text always ends within the buffer. Any failure, a value too large for the
// buffer among them, gives "<missing>"; the value's type is not checked.
inline std::u16string text_value(HANDLE h, const char16_t* name) {
  WCHAR buffer[300] = {};
  DWORD type = 0, needed = 0;
  if (GetPrinterData(h, name, &type, reinterpret_cast<BYTE*>(buffer), sizeof buffer - 2, &needed) !=
      ERROR_SUCCESS)
    return u"<missing>";
  return buffer;
}
// Returns `otherwise` (0xDEAD unless given) when the value is missing, does not fit in four bytes
// or is not a REG_DWORD, so a test can tell an absent value from a stored zero.
inline DWORD dword_value(HANDLE h, const char16_t* name, DWORD otherwise = 0xDEAD) {
  DWORD v = 0, type = 0, needed = 0;
  if (GetPrinterData(h, name, &type, reinterpret_cast<BYTE*>(&v), sizeof v, &needed) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return otherwise;
  return v;
}

}  // namespace uidrvtest
