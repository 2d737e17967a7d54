// The "%4d|" number lists that the printer data holds: printer-model lists ("DriverPaperFormat",
// "DriverPaperTray", "DriverMediaType"), capability items ("FEATURE", "PAPER", ...) and the
// default settings ("DefaultDM"). One reader and one writer, used by every list.
//
// A list is decimal numbers, each followed by "|". Blanks around a number are allowed (the writer
// pads to four places). A number without a following "|" is ignored.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "nx/wintypes.h"

namespace nx {

// The numbers of `list`, in order. Reading stops at the first piece that is not a 32-bit decimal
// number (a blank piece, letters, an overflow): everything from there on is ignored and
// `*stopped_at` (when given) gets the piece's index; otherwise it gets -1.
[[nodiscard]] std::vector<LONG> parse_bar_list(std::u16string_view list, int* stopped_at = nullptr);

// The writer's form: each value as "%4d|".
[[nodiscard]] std::u16string format_bar_list(std::span<const LONG> values);

}  // namespace nx
