// The sheet's pages: dialog and control numbers, the module instance, the page table.
#pragma once

#include <span>

#include "nx/ui-resources.h"
#include "nx/uidrv-data.h"
#include "nx/winuser.h"

namespace nx::ui {

inline constexpr int kDlgDevice = 105;
inline constexpr int kDlgPlaceholder = 199;
inline constexpr int kIdcWebAddress = 801, kIdcVersion = 802, kIdcDriver = 803, kIdcNotice = 804;
inline constexpr int kIdcPlaceholder = 1990;

// The module's instance handle; its dialog templates are registered under it on first use.
HINSTANCE module_instance();
// The templates of the Basic, Paper and Layout pages.
std::span<const DialogTemplate> page_templates();

}  // namespace nx::ui
