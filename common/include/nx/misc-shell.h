// Starting a separate program and waiting for it.
#pragma once

#include "nx/wintypes.h"

// The fax driver class bit of `flags`.
inline constexpr DWORD MISC_SHELL_FAX_CLASS = 0x200;

// Starts `program` with `parameters` and waits up to `waitMs` ms (INFINITE allowed) for it to end.
// The parameters are split into separate arguments by the Windows command-line rules (double
// quotes group, backslash-quote rules; nx/process.h) and handed to the program as an argument
// vector, never through a shell. With MISC_SHELL_FAX_CLASS in `flags` and the value "Number" in
// section "Edit Number" of the fax settings file 0 or absent, the wait is unlimited ("INFINITE
// time out"). Logs "app = %s", "param = %s", "rc = %d".
// Returns 1 when the program ended within the wait, 0 on time-out (the program keeps running) or
// when it could not be started ("ShellExecuteEx error!"). Its exit code is not used.
BOOL MISC_ShellExecute(DWORD waitMs, LPCWSTR program, LPCWSTR parameters, DWORD flags);
