// Helpers shared by the user-interface driver's files.
#pragma once

#include <string>
#include <vector>

#include "nx/dbglog.h"
#include "nx/spool.h"
#include "nx/wintypes.h"

namespace nx::ui {

// Entry and exit lines of an export or a named function.
class LogScope {
 public:
  explicit LogScope(const char* name) { Dbg_LogIn(name); }
  ~LogScope() { Dbg_LogOut(); }
  LogScope(const LogScope&) = delete;
  LogScope& operator=(const LogScope&) = delete;
};

// The printer's information of level 2 in its own buffer; empty when it cannot be read.
struct PrinterInfo2 {
  std::vector<BYTE> buffer;
  [[nodiscard]] const PRINTER_INFO_2* get() const {
    return buffer.empty() ? nullptr : reinterpret_cast<const PRINTER_INFO_2*>(buffer.data());
  }
};
[[nodiscard]] bool read_printer_info2(HANDLE hPrinter, PrinterInfo2& out);

// A spooler handle of this module's own, opened by the printer's name. The caller's handle belongs
// to the caller's copy of the spooler substitute, and this module carries its own copy of the
// platform whose handle table does not know it; the spooler's state lives in files shared by
// every copy, so an own handle sees exactly what the caller's would. The name comes from the
// caller's handle when both share one copy, else from the name the caller gave.
class OwnPrinter {
 public:
  OwnPrinter(HANDLE callers, LPCWSTR name);
  ~OwnPrinter();
  OwnPrinter(const OwnPrinter&) = delete;
  OwnPrinter& operator=(const OwnPrinter&) = delete;
  [[nodiscard]] HANDLE get() const { return h_; }
  // Hands the handle over to the caller, who closes it.
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }

 private:
  HANDLE h_ = nullptr;
};

// Bounded copy of a terminated text into a field of `chars` characters (always terminated).
void copy_text(WCHAR* dst, std::size_t chars, const WCHAR* src);
// Writes a UTF-16 text into a fixed field, clearing the rest of the field.
void put_field_text(WCHAR* dst, std::size_t chars, std::u16string_view text);

}  // namespace nx::ui
