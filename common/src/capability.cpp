// Capability items and the printer's default settings, read back from the printer data.
#include "nx/capability.h"

#include <algorithm>
#include <vector>

#include "nx/bar-list.h"
#include "nx/dbglog.h"
#include "nx/feature.h"
#include "nx/spool.h"
#include "nx/strings.h"

namespace {

// Capability items are stored as 520-byte texts (260 characters, zero-filled).
constexpr DWORD kItemBytes = 520;

// The item's numbers; empty when the value cannot be read ("GetPrinterData fail! error = %d").
std::vector<LONG> read_item(HANDLE hPrinter, LPCWSTR name, const char* function) {
  // The buffer is one character longer than the 520 bytes passed to GetPrinterData. The last WCHAR
  // therefore stays zero, and u16view finds an end even when the value fills all 520 bytes.
  WCHAR buffer[kItemBytes / sizeof(WCHAR) + 1] = {};
  DWORD type = 0;
  DWORD needed = 0;
  const DWORD rc =
      GetPrinterData(hPrinter, name, &type, reinterpret_cast<BYTE*>(buffer), kItemBytes, &needed);
  // Any code other than ERROR_SUCCESS is logged and treated as a value with no numbers.
  if (rc != ERROR_SUCCESS) {
    Dbg_Log(function, "GetPrinterData fail! error = %d", static_cast<int>(rc));
    return {};
  }
  // parse_bar_list stops at the first piece that is not a number, so a damaged value yields only
  // the numbers before the damage.
  return nx::parse_bar_list(nx::u16view(buffer));
}

// Only these six items are read back; any other item number gets a count of 0 and no read.
bool item_is_read_back(int item) {
  using namespace nx::cap_item;
  return item == kTray || item == kAccessory || item == kPaper || item == kMediaType || item == kFeature ||
         item == kPPM;
}

}  // namespace

void Cap_GetCapability(HANDLE hPrinter, LONG* values, DWORD* count, int item, DWORD capacity) {
  DbgScope scope("Cap_GetCapability");
  // Without a place to report the count, nothing is read or logged.
  if (count == nullptr) return;
  *count = 0;
  // A null buffer is accepted only with capacity 0. The item is then still read, but nothing is
  // copied and the count reported is 0.
  if (!item_is_read_back(item) || (values == nullptr && capacity != 0)) {
    Dbg_Log("Cap_GetCapability", "Count = %d", static_cast<int>(*count));
    return;
  }
  // The check above limits `item` to the six read-back items before it is used as an index into
  // kCapabilityItemNames.
  const std::u16string_view name = nx::kCapabilityItemNames[static_cast<std::size_t>(item)];
  // A string_view need not end in a zero, so a std::u16string copy supplies the terminated name
  // the call needs.
  const std::u16string terminated(name);
  const std::vector<LONG> numbers = read_item(hPrinter, terminated.c_str(), "Cap_GetCapability");
  // Numbers beyond `capacity` are dropped, and the count reported is the number actually copied.
  const std::size_t n = std::min<std::size_t>(numbers.size(), capacity);
  std::copy_n(numbers.begin(), n, values);
  *count = static_cast<DWORD>(n);
  Dbg_Log("Cap_GetCapability", "Count = %d", static_cast<int>(*count));
}

namespace nx {

WORD read_printer_feature(HANDLE hPrinter) {
  // A list holds at most 520 bytes, so never more than 104 "%4d|" numbers.
  LONG codes[kItemBytes / 5] = {};
  DWORD count = 0;
  Cap_GetCapability(hPrinter, codes, &count, cap_item::kFeature, static_cast<DWORD>(std::size(codes)));
  const WORD word = printer_feature_word(std::span<const LONG>(codes, count));
  Dbg_Log("read_printer_feature", "PrinterFeature = %x", word);
  return word;
}

}  // namespace nx

int MISC_FillDefaultSet(HANDLE hPrinter, DEFAULTSET* defaults) {
  DbgScope scope("MISC_FillDefaultSet");
  if (defaults == nullptr) {
    Dbg_LogError("MISC_FillDefaultSet", "no output for the default settings");
    return 0;
  }
  const std::vector<LONG> v = read_item(hPrinter, PD_DEFAULT_DM, "MISC_FillDefaultSet");
  // The order of `slots` is the order of the numbers in the list: the first number goes to
  // TextAsBlack, the sixth to Density.
  LONG* const slots[] = {&defaults->TextAsBlack, &defaults->QualityMode,     &defaults->CustomFeature,
                         &defaults->PJLTimeOut,  &defaults->fwDriverCompare, &defaults->Density};
  // A shorter list leaves the remaining fields as the caller set them, and numbers past the sixth
  // are ignored. For example, "   1|   2|" gives n = 2, TextAsBlack = 1 and QualityMode = 2, with
  // the other four untouched.
  const std::size_t n = std::min(v.size(), std::size(slots));
  for (std::size_t i = 0; i < n; ++i) *slots[i] = v[i];
  if (n > 0) Dbg_Log("MISC_FillDefaultSet", "TextAsBlack = %d", defaults->TextAsBlack);
  if (n > 1) Dbg_Log("MISC_FillDefaultSet", "QualityMode = %d", defaults->QualityMode);
  if (n > 2) Dbg_Log("MISC_FillDefaultSet", "CustomFeature = %x", defaults->CustomFeature);
  if (n > 3) Dbg_Log("MISC_FillDefaultSet", "PJLTimeOut = %d", defaults->PJLTimeOut);
  if (n > 4) Dbg_Log("MISC_FillDefaultSet", "fwDriverCompare = %x", defaults->fwDriverCompare);
  if (n > 5) Dbg_Log("MISC_FillDefaultSet", "Density = %x", defaults->Density);
  // Returns how many fields were filled: 0 for an unreadable value and also for a null `defaults`.
  return static_cast<int>(n);
}
