// Where a path written the Windows way lives on this machine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "nx/wintypes.h"

namespace nx::misc {

// The common documents folder: the registry value "Common Documents" (HKLM
// "software\microsoft\windows\currentversion\explorer\shell folders"; the platform answers the root's
// CommonDocuments folder when nobody stored one). Empty when the value cannot be read. Does not
// check that the folder exists and does not log (the trace uses it to find its log file).
std::u16string common_documents_folder();

// The native path of a WCHAR path (one written the Windows way, with a drive letter or
// backslashes, is mapped into the root), or an empty path when it is not valid UTF-16.
std::filesystem::path native_path(std::u16string_view path);
std::filesystem::path native_path(LPCWSTR path);

}  // namespace nx::misc
