// Storing one capability item as the printer data holds it.
#pragma once

#include <cstdint>
#include <span>

#include "nx/wintypes.h"

namespace nx::ui {

// Item `item` as a 520-byte REG_SZ: its "%4d|" text, zero-filled. The printer data's result.
DWORD store_capability_item(HANDLE hPrinter, int item, std::span<const std::int32_t> values);

}  // namespace nx::ui
