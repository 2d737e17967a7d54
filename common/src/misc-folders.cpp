/*
 * Locates the shared documents folder in the registry and maps UTF-16 paths onto the native file
 * system, using map_windows_path for backslash or drive-letter forms. It also tests for folders
 * and normalises a trailing '/'.
 */
#include <sys/stat.h>

#include <cctype>

#include "misc-private.h"
#include "nx/registry.h"
#include "nx/root.h"
#include "nx/strings.h"

namespace nx::misc {

// Empty when the key or value is missing or is not a string type.
std::u16string common_documents_folder() {
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE,
                   u"software\\microsoft\\windows\\currentversion\\explorer\\shell folders", 0, KEY_READ,
                   &key) != ERROR_SUCCESS)
    return {};
  WCHAR buf[MAX_PATH + 1] = {};
  // One WCHAR is held back so that the terminator written below always fits.
  DWORD size = sizeof(buf) - sizeof(WCHAR);
  DWORD type = 0;
  LONG rc = RegQueryValueEx(key, u"Common Documents", nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  // A registry string need not be terminated, so the length returned decides where it ends.
  buf[size / sizeof(WCHAR)] = 0;
  std::u16string folder(u16view(buf));
  // A folder stored the Windows way ("C:\\Users\\Public\\Documents") is mapped into the root.
  if (folder.find(u'\\') != std::u16string::npos || (folder.size() >= 2 && folder[1] == u':'))
    folder = to_utf16(native_path(folder).string());
  return folder;
}

std::filesystem::path native_path(std::u16string_view path) {
  std::string utf8;
  if (path.empty() || !utf16_to_utf8(path, utf8)) return {};
  // A path counts as Windows form when it has a backslash or starts with a letter and a colon.
  bool windows_form =
      utf8.find('\\') != std::string::npos ||
      (utf8.size() >= 2 && utf8[1] == ':' && std::isalpha(static_cast<unsigned char>(utf8[0])));
  return windows_form ? map_windows_path(utf8) : std::filesystem::path(utf8);
}

std::filesystem::path native_path(LPCWSTR path) {
  return native_path(u16view(path));
}

bool is_directory(std::u16string_view path) {
  std::filesystem::path p = native_path(path);
  struct stat st {};
  return !p.empty() && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a//" gives "/a/", "/" stays "/", and an empty string gives "/".
std::u16string with_separator(std::u16string folder) {
  while (folder.size() > 1 && folder.back() == u'/') folder.pop_back();
  if (folder != u"/") folder += u'/';
  return folder;
}

}  // namespace nx::misc
