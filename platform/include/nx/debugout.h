// The debugger output (OutputDebugString): stderr, only when the environment variable
// NXPRINT_DEBUG is "1", so that drivers loaded into other programs stay silent by default.
//
// Each call is one line: the text is written with one write() call, followed by a line feed when
// it does not end with one (an empty text gives an empty line), so lines of several threads and
// processes do not mix within a line. Wide text is written as UTF-8.
#pragma once

#include "nx/wintypes.h"

void OutputDebugStringA(LPCSTR lpOutputString);
void OutputDebugStringW(LPCWSTR lpOutputString);

namespace nx {

// Whether debugger output goes anywhere (NXPRINT_DEBUG=1), read at every call.
bool debugger_output_enabled();

}  // namespace nx
