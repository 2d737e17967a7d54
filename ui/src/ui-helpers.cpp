// Helpers shared by the user-interface driver's files.
#include <algorithm>
#include <cstring>

#include "nx/strings.h"
#include "ui-private.h"

namespace nx::ui {

// The first call passes no buffer and only reports the size needed. A size below the fixed
// PRINTER_INFO_2 part means nothing usable came back. The buffer is moved into `out` only after
// the second call succeeds, so on every false return `out.buffer` is empty and `get()` yields
// null.
bool read_printer_info2(HANDLE hPrinter, PrinterInfo2& out) {
  out.buffer.clear();
  DWORD needed = 0;
  GetPrinter(hPrinter, 2, nullptr, 0, &needed);
  if (needed < sizeof(PRINTER_INFO_2)) return false;
  std::vector<BYTE> buffer(needed);
  if (!GetPrinter(hPrinter, 2, buffer.data(), needed, &needed)) return false;
  out.buffer = std::move(buffer);
  return true;
}

OwnPrinter::OwnPrinter(HANDLE callers, LPCWSTR name) {
  std::u16string printer;
  PrinterInfo2 info;
  // The name from the caller's handle wins and `name` is only the fallback. When neither gives a
  // name, or the open fails, `h_` stays null, so callers must check `get()` before use.
  if (callers != nullptr && read_printer_info2(callers, info) && info.get()->pPrinterName != nullptr)
    printer = info.get()->pPrinterName;
  else if (name != nullptr)
    printer = name;
  if (printer.empty() || !OpenPrinter(printer.c_str(), &h_, nullptr)) {
    Dbg_LogError("OpenPrinter", "printer %s cannot be opened", nx::to_utf8(printer).c_str());
    h_ = nullptr;
  }
}

OwnPrinter::~OwnPrinter() {
  if (h_ != nullptr) ClosePrinter(h_);
}

// Copies at most chars - 1 characters and always terminates. For example, chars 4 with "abcdef"
// gives "abc". A null `src` leaves an empty text.
void copy_text(WCHAR* dst, std::size_t chars, const WCHAR* src) {
  if (dst == nullptr || chars == 0) return;
  std::size_t n = 0;
  if (src != nullptr)
    for (; n + 1 < chars && src[n] != 0; ++n) dst[n] = src[n];
  dst[n] = 0;
}

void put_field_text(WCHAR* dst, std::size_t chars, std::u16string_view text) {
  if (dst == nullptr || chars == 0) return;
  // Zero-filling the whole field first both terminates the text and clears what a longer earlier
  // text left behind. The copy is then cut to chars - 1.
  std::fill(dst, dst + chars, WCHAR{0});
  const std::size_t n = std::min(text.size(), chars - 1);
  std::copy_n(text.data(), n, dst);
}

}  // namespace nx::ui
