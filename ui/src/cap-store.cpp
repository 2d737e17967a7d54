// Capability items are stored whole, each as one zero-filled 520-byte text.
#include "cap-store.h"

#include <array>

#include "nx/capability-reply.h"
#include "nx/capability.h"
#include "nx/spool.h"

namespace nx::ui {

// Rejects an index outside the item name table with ERROR_INVALID_PARAMETER; otherwise returns
// what SetPrinterData returns.
DWORD store_capability_item(HANDLE hPrinter, int item, std::span<const std::int32_t> values) {
  if (item < 0 || item >= eFW_CAP_MAX) return ERROR_INVALID_PARAMETER;
  const std::string text = format_capability_text(values);
  // Each char widens to one WCHAR, and the loop stops one short of 260, so the last unit stays
  // zero; all 520 bytes are written whatever the text's length.
  std::array<WCHAR, 260> stored{};
  for (std::size_t i = 0; i < text.size() && i + 1 < stored.size(); ++i)
    stored[i] = static_cast<WCHAR>(text[i]);
  const std::u16string name(kCapabilityItemNames[static_cast<std::size_t>(item)]);
  return SetPrinterData(hPrinter, name.c_str(), REG_SZ, reinterpret_cast<const BYTE*>(stored.data()),
                        static_cast<DWORD>(sizeof stored));
}

}  // namespace nx::ui
