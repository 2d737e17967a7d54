// The front ends this library carries (headless, terminal) and the loader of the Qt module.
#pragma once

#include <string>

#include "nx/ui-frontend.h"

namespace nx::ui::detail {

const FrontEnd& headless_front_end();
const FrontEnd& terminal_front_end();
// nullptr with the reason when the module cannot be loaded or has no display.
const FrontEnd* load_qt_front_end(std::string* why);

}  // namespace nx::ui::detail
