// Private-profile (ini file) functions with Windows' observable behaviour.
//
// Honoured:
// - Files: FF FE files are read and written as UTF-16LE (they stay UTF-16), FE FF as UTF-16BE,
//   EF BB BF as UTF-8, anything else as text in the ANSI code page. A file that a write creates is
//   ANSI text without byte-order mark, as on Windows (that is why callers create FF FE files
//   first). Text format and damage handling: nx/profile-text.h.
// - A file name without a folder (no '/' or '\') is looked up in the Windows folder
//   (nx::folder(nx::Folder::Windows)); a name with a drive letter or backslashes is mapped into
//   the root by nx::map_windows_path; other paths are used as they are.
// - Section and key names are case-insensitive; values are trimmed of leading and trailing blanks;
//   '=' and blanks inside a value are kept; one pair of matching surrounding quotes (" or ') is
//   removed from a value when it is read.
// - GetPrivateProfileString: the default (NULL = "", trailing blanks removed) when the file, the
//   section or the key is missing; the result is cut to the buffer and always terminated; the
//   return value is the number of characters copied without the terminator (nSize - 1 when cut,
//   last error ERROR_MORE_DATA). A NULL section lists the section names, a NULL key the keys of
//   the section, each terminated, the list ended by a second terminator (nSize - 2 when cut).
// - GetPrivateProfileInt: the decimal number at the start of the value (optional sign; "12abc"
//   gives 12, "abc" gives 0, "-1" gives -1 as 0xFFFFFFFF); the default only when the key is
//   missing or its value is empty.
// - GetPrivateProfileSection: the section's entries "key=value", each terminated, ended by a
//   second terminator; comment lines are left out.
// - WritePrivateProfileString: creates a missing section at the end of the file and a missing key
//   at the end of its section; a NULL value deletes the key, a NULL key the whole section. Every
//   other line is kept byte for byte. The folder must exist (ERROR_PATH_NOT_FOUND otherwise).
// - Last error after a read: ERROR_SUCCESS when found, ERROR_FILE_NOT_FOUND when the default was
//   used, ERROR_MORE_DATA when cut, ERROR_INVALID_DATA when the file is damaged (the readable part
//   is still used).
//
// Not honoured / differences (all on purpose):
// - Whole-file replacement: a write goes to a temporary file in the same folder that is renamed
//   over the file, under an flock on the folder that serialises writers of all processes. A
//   reader in another process (which takes no lock) therefore always sees a whole file, and two
//   processes writing different keys at once never lose one. The file keeps its permissions.
// - Writes that would damage the file are refused with ERROR_INVALID_PARAMETER: a CR or LF in a
//   section, key or value, a ']' in a section name, a '=' in a key, an empty section or key.
// - A character the file's encoding cannot store (for ANSI files: outside the ANSI code page) makes
//   the write fail with ERROR_NO_UNICODE_TRANSLATION and changes nothing (no '?' substitution).
// - A damaged file is never rewritten in a way that loses bytes: a UTF-16 file of odd size makes
//   writes fail with ERROR_INVALID_DATA; lines whose bytes are not valid text are kept unchanged.
// - Files larger than kMaxProfileFileBytes are not read (ERROR_NOT_ENOUGH_MEMORY).
// - No win.ini mapping (a NULL file name is ERROR_INVALID_PARAMETER) and no registry redirection.
//
// nx::profile_last_problem() gives, for the calling thread, a sentence that says what was wrong
// with the last file or call that failed or was damaged, and what to do.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

DWORD GetPrivateProfileString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpDefault,
                              LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
UINT GetPrivateProfileInt(LPCWSTR lpAppName, LPCWSTR lpKeyName, INT nDefault, LPCWSTR lpFileName);
DWORD GetPrivateProfileSection(LPCWSTR lpAppName, LPWSTR lpReturnedString, DWORD nSize, LPCWSTR lpFileName);
BOOL WritePrivateProfileString(LPCWSTR lpAppName, LPCWSTR lpKeyName, LPCWSTR lpString, LPCWSTR lpFileName);

namespace nx {

inline constexpr std::size_t kMaxProfileFileBytes = 16u << 20;

// The file a profile call with this name uses (see the rules above). Empty for an empty name.
std::filesystem::path profile_file_path(LPCWSTR file_name);

// Makes `file` an empty UTF-16 ini file (just FF FE), replacing it atomically under the same lock
// as the writes, so that no write of another process is lost in between and no reader sees a
// half-made file. With `keep_if_unicode` a file that already starts with FF FE is left as it is
// (the check happens under the lock, so two processes doing this at once keep each other's
// writes). False with the last error and profile_last_problem() set on failure.
[[nodiscard]] bool make_unicode_profile(const std::filesystem::path& file, bool keep_if_unicode);

// A profile file read once, for a caller that reads many values of one file in a row: each value
// is what GetPrivateProfileString would give for it at the moment the file was read (quotes
// around it taken off). A file that is missing or cannot be read gives every fallback.
class ProfileSnapshot {
 public:
  explicit ProfileSnapshot(LPCWSTR file_name);
  ~ProfileSnapshot();
  ProfileSnapshot(const ProfileSnapshot&) = delete;
  ProfileSnapshot& operator=(const ProfileSnapshot&) = delete;

  std::u16string get(std::u16string_view section, std::u16string_view key,
                     std::u16string_view fallback) const;

 private:
  struct Document;
  std::unique_ptr<Document> doc_;  // null when the file was not read
};

// Message about the last profile failure or damaged file in this thread; empty when the last
// call was clean.
const std::string& profile_last_problem();

}  // namespace nx
