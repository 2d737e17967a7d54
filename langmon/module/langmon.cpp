// liblangmon.so: the language monitor as the spooler loads it. The whole monitor is langmon_core
// (linked in whole); this unit anchors the module and checks that the entry point the spooler looks
// up by name keeps the signature it is called with.
//
// The module's attach step (DllMain) runs from InitializePrintMonitor, the spooler's first call,
// not from a load-time constructor: such a constructor would run before the objects of the
// platform layer linked into the module are constructed.
#include "nx/langmon.h"

#include <type_traits>

static_assert(std::is_same_v<decltype(&InitializePrintMonitor), MONITOREX* (*)(LPWSTR)>);
