// Starting programs and splitting command lines.
//
// Programs are started with posix_spawn and an argument vector, never through a shell, so no
// quote, space, ';' or '$' in a name or parameter can change what is run. The child inherits the
// environment, the current folder and the standard input, output and error; every other file
// descriptor is closed in the child; signal mask and dispositions are reset to the defaults.
// The returned process handle works with WaitForSingleObject (signalled when the program ended;
// time-out in ms, INFINITE allowed), GetExitCodeProcess, TerminateProcess (SIGKILL) and
// CloseHandle. Closing the handle of a program that still runs leaves it running; it is reaped
// in the background when it ends, so no zombie stays behind.
//
// Exit codes: the program's exit status; a program ended by a signal reports 128 + the signal
// number, except after TerminateProcess, which reports the code given to it, as on Windows.
//
// Command lines: the Windows rules of CommandLineToArgvW.
// - Arguments are separated by spaces and tabs outside double quotes.
// - A double quote starts or ends a quoted part; inside a quoted part "" gives one literal quote
//   (the quoted part goes on).
// - 2n backslashes followed by a quote give n backslashes and the quote starts/ends a quoted part;
//   2n + 1 backslashes followed by a quote give n backslashes and a literal quote; backslashes
//   not followed by a quote are literal.
// - "" as a whole argument is an empty argument.
// - The program name (first item of a whole command line only) ends at the closing quote when it
//   starts with one, else at the first blank; backslashes in it are literal. A command line that
//   starts with a blank has an empty program name, as on Windows.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "nx/handle.h"
#include "nx/wintypes.h"

inline constexpr DWORD ERROR_BAD_FORMAT = 11;  // not a program that can be started

BOOL TerminateProcess(HANDLE hProcess, UINT uExitCode);
// STILL_ACTIVE (259) while the program runs.
BOOL GetExitCodeProcess(HANDLE hProcess, DWORD* lpExitCode);
DWORD GetProcessId(HANDLE Process);

// Splits a whole command line (program name first). An empty command line gives the path of the
// running program, as on Windows. The result is one block freed with LocalFree (nx/memory.h);
// nullptr with ERROR_NOT_ENOUGH_MEMORY or ERROR_INVALID_PARAMETER (null pNumArgs).
LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs);

namespace nx {

// Starts `program` with the arguments `args` (argv[0] is `program`). A program name without '/'
// is searched in PATH. Returns the process handle, or nullptr with the last error set
// (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ...) and `error` saying what failed.
[[nodiscard]] HANDLE start_process(const std::string& program, const std::vector<std::string>& args,
                                   std::string* error = nullptr);

// Splits a parameters string (what follows the program name) into arguments.
std::vector<std::u16string> split_parameters(std::u16string_view parameters);

// Splits a whole command line: the program name, then the arguments.
std::vector<std::u16string> split_command_line(std::u16string_view command_line);

}  // namespace nx
