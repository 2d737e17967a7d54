// renderdrv.so: the render driver as the engine loads it. The whole driver is render_core (linked
// in whole); this unit only anchors the module and checks that the entry points the engine looks
// up by name keep the signatures the engine calls them with.
#include <type_traits>

#include "nx/drv-entry.h"

static_assert(std::is_same_v<decltype(&DrvEnableDriver), PFN_DrvEnableDriver>);
static_assert(std::is_same_v<decltype(&DrvQueryDriverInfo), PFN_DrvQueryDriverInfo>);
static_assert(std::is_same_v<decltype(&DrvDisableDriver), PFN_DrvDisableDriver>);
