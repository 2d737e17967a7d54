/*
 * Keeps the Win32 last-error code per thread, starting at 0.
 */
#include "nx/lasterror.h"

namespace {
thread_local DWORD last_error = 0;
}

void SetLastError(DWORD code) {
  last_error = code;
}
DWORD GetLastError() {
  return last_error;
}
