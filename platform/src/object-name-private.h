// File-system names for named kernel objects (mutexes, file mappings).
#pragma once

#include <string>
#include <string_view>

namespace nx {

// The Windows object name as one file-name component: "Global\" and "Local\" prefixes dropped
// (there is one session), every byte of the UTF-8 form outside [A-Za-z0-9._-] written as %XX so
// that different names never meet, names longer than 180 bytes cut and followed by a hash.
std::string object_file_name(std::u16string_view name);

}  // namespace nx
