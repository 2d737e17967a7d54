// Thread-local last-error code, as SetLastError/GetLastError behave on Windows: every thread has
// its own value, a new thread starts at 0, and nothing but SetLastError (or a platform call that
// documents it) changes it.
#pragma once

#include "nx/wintypes.h"

void SetLastError(DWORD code);
DWORD GetLastError();
