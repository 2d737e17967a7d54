// The debug trace every component writes: entry and exit lines, messages and errors.
//
// Silent unless the printer data switches it on ("DebugLevel" not 0 and the component's own
// switch set). Lines go to the debugger output (stderr when NXPRINT_DEBUG=1) and, with
// "WMsg2File", are appended to "GDI_Driver.log" in the common documents folder.
#pragma once

#include "nx/wintypes.h"

enum class DbgComponent {
  Drv,    // render driver, prefix "Drv::", indent '-'
  UI,     // user-interface driver, prefix "UI::", indent '+'
  LM,     // language monitor, prefix "LM::", indent '@'
  SM,     // status monitor, prefix "SM::", indent '='
  DLL32,  // 32-bit companion module, prefix "T32::", indent '#'
};

// Reads the seven settings of `printerName` (a name containing a comma is skipped and the previous
// settings stay) and sets the component's prefix and indent.
void Dbg_ReadSettings(DbgComponent component, LPCWSTR printerName);
// Same, from an open printer handle (the render driver reads through the engine's handle).
void Dbg_ReadSettingsFromHandle(DbgComponent component, HANDLE hPrinter);
void Dbg_LogIn(const char* name);
void Dbg_LogOut();
void Dbg_Log(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Dbg_LogError(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Dbg_Print(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// True when this component traces (also switches on the developer overrides and kept files).
bool Dbg_IsOn();

// Entry/exit pair for a scope: Dbg_LogIn on construction, Dbg_LogOut on every return path.
class DbgScope {
 public:
  explicit DbgScope(const char* name) { Dbg_LogIn(name); }
  ~DbgScope() { Dbg_LogOut(); }
  DbgScope(const DbgScope&) = delete;
  DbgScope& operator=(const DbgScope&) = delete;
};
