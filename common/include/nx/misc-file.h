// File helpers of the shared library: UTF-16 file checks, removal and renaming with retries,
// copies in blocks, and ANSI to UTF-8 text.
//
// Paths are WCHAR strings as in nx/misc-path.h (native, '/'; a path written the Windows way is
// mapped into the root).
#pragma once

#include "nx/wintypes.h"

inline constexpr DWORD kCopyChunkBytes = 6451200;  // the largest block of image work

// 1 when the file starts with FF FE, -1 when it does not exist ("file not found!"), -2 when it is
// shorter or starts otherwise ("file not unicode!"). An open that fails for another reason (a file
// another process holds) is tried up to 5 times, 200 ms apart; a missing file is reported at once.
int MISC_CheckUniFile(LPCWSTR path);

// Makes the file hold exactly FF FE ("create file %s"), replacing it atomically under the ini
// writers' lock (nx::make_unicode_profile), so that a reader never sees a half-made file. 1/0.
BOOL MISC_CreateUniFile(LPCWSTR path);

// Deletes the file, retrying every 200 ms for up to 2000 ms ("remove file %s"). 1 when the file
// is gone (also when there was none); 0 when it could not be deleted (the original reported 1
// in every case).
BOOL MISC_Remove(LPCWSTR path);

// Renames `oldPath` to `newPath`, replacing an existing target in one step ("do rename.",
// "rc = %d"). 1/0.
BOOL MISC_Rename(LPCWSTR oldPath, LPCWSTR newPath);

// Copies the file in blocks of kCopyChunkBytes. 1 on success; -1 no memory; -5 the block could not
// be locked; -4 a file cannot be opened ("can't open source file %s", "can't open target file %s");
// -2 read or write failed ("read source file data error!", "write target file data error!"),
// which includes an empty source. The target is created anew (an existing one is replaced, not
// appended to); on failure no partial target is left behind.
int MISC_CopyFile(LPCWSTR source, LPCWSTR target);

// Converts ANSI code page text to UTF-8 through UTF-16 into `out` of `outSize` bytes (terminated).
// 1/0 ("string len = %d").
BOOL MISC_AsciiToUTF8(const char* text, char* out, DWORD outSize);
