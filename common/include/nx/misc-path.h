// Paths of the shared library: folders, the shared status file, unique temporary names, the fax
// settings files, and the OS version code.
//
// Paths are WCHAR strings (UTF-16), because the deliverables build them with the same string
// functions as their other texts and hand them on to the ini functions, printer data and program
// starts, which take WCHAR. They are native paths with '/' as separator; every folder result ends
// with "/" (where the original ended with a backslash). Buffer lengths are in WCHARs, terminator
// included.
#pragma once

#include <string>

#include "nx/wintypes.h"

// Selector of MISC_GetPathName: the high word picks the folder...
inline constexpr DWORD MISC_PATH_COMMON_DOCUMENTS = 0x000000;  // registry "Common Documents"
inline constexpr DWORD MISC_PATH_WINDOWS_TEMP = 0x010000;      // Windows folder + "temp/"
inline constexpr DWORD MISC_PATH_SYSTEM = 0x020000;            // system folder
inline constexpr DWORD MISC_PATH_WINDOWS = 0x040000;           // Windows folder
inline constexpr DWORD MISC_PATH_CURRENT = 0x080000;           // current folder
inline constexpr DWORD MISC_PATH_DRIVER = 0x100000;            // system folder + "spool/drivers/x64/3/"
inline constexpr DWORD MISC_PATH_USER_TEMP = 0x200000;         // the user's temporary folder
// ... the low word what is built inside it: 0 the folder itself, 8 the shared status file (made a
// UTF-16 file when it is not one), 256 the shared status file without check, any other value a
// new unique temporary name with these extensions added in this order:
inline constexpr DWORD MISC_PATH_STATUS_FILE = 8;
inline constexpr DWORD MISC_PATH_STATUS_FILE_NAME = 256;
inline constexpr DWORD MISC_PATH_TXT = 0x200;
inline constexpr DWORD MISC_PATH_BMP = 0x10;
inline constexpr DWORD MISC_PATH_SPL = 0x40;

// The shared status file of the language monitor and the status monitor.
inline constexpr const char16_t* kStatusFileName = u"StatusMonitorV3.ini";

// Fills `buffer` (emptied first) with the path the selector asks for. 1 on success ("pathname =
// %s"), 0 with an empty buffer when the folder is unknown or missing ("directory %s not exist",
// "get directory fail!"), when no temporary name could be made, or when the result does not fit.
//
// Temporary names: under the named mutex "MISC_GetPathName" (shared by every process; retried
// every 100 ms while another holds it), after a random pause of 10..990 ms, a unique file with the
// prefix "$" is made by GetTempFileName in the folder (else in the user's temporary folder) and
// deleted again; its name is cut at the last "." and gets the suffix minute_second_millisecond_
// r1_r2 ("%d_%d_%d_%d_%d", r1 and r2 random 1..99), then the extensions.
BOOL MISC_GetPathName(LPWSTR buffer, DWORD length, DWORD selector);

// The driver's temporary folder: the common documents folder when it exists ("Dir doesn't exist.
// (%s)" otherwise), else the system folder, both with a final "/". 1/0.
BOOL MISC_GetDirectory(LPWSTR buffer, DWORD length);

// The fax settings files in the common documents folder: kind 0 "str.ini", 1 "WabGet.ini",
// 2 "cover.ini" ("pathname = %s"). When the folder cannot be read the result is 0 and the buffer
// holds the bare file name, which the ini functions look up in the Windows folder (the original
// built "\str.ini" at the root of the drive).
BOOL FAX_GetPathName(LPWSTR buffer, DWORD length, DWORD kind = 0);

// The OS version code: 1 when the version cannot be read; 0x10000002 platform 0; Windows 9x
// 0x10000004 (minor 0), 0x10000010 (minor 90), 0x10000008 (other); other non-NT platforms
// 0x10000080; NT major 3 (or less) 0x10000020, 4 0x10000040, 5 0x10000100, 6.1 0x10000800,
// 6.2 0x10001000, 6.3 0x10002000, other 6.x 0x10000200, later 0x10004000 (what this platform
// reports).
DWORD MISC_GetOSVersion();
DWORD MISC_OSVersionCode(DWORD platformId, DWORD majorVersion, DWORD minorVersion);

namespace nx {

// The temporary-name algorithm of MISC_GetPathName on its own, with the random pause handed in
// (MISC_GetPathName passes Sleep): lets a test make hundreds of names through the same steps and
// check what pause was asked for, without waiting half a second per name. `folder` ends with '/';
// `selector` holds the extension bits. False when no name could be made.
using TempNamePause = void (*)(DWORD milliseconds);
[[nodiscard]] bool make_temp_name(const std::u16string& folder, DWORD selector, std::u16string& out,
                                  TempNamePause pause);

}  // namespace nx
