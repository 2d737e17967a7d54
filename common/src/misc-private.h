// Helpers shared by the path, file and trace modules of the common library.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "nx/misc-native.h"
#include "nx/wintypes.h"

namespace nx::misc {

// Whether the path names an existing folder.
bool is_directory(std::u16string_view path);

// A folder path with exactly one trailing '/'.
std::u16string with_separator(std::u16string folder);

}  // namespace nx::misc
