// The module's dialog templates and its instance handle.
#include "nx/ui-resources.h"

#include <array>
#include <iterator>
#include <mutex>
#include <vector>

#include "ui-sheet.h"

namespace nx::ui {
namespace {

// Any address of this module serves as its instance handle.
const int g_instance_marker = 0;

constexpr ControlTemplate kDeviceControls[] = {
    {kIdcNotice, Kind::Label, u"Printer driver for monochrome laser printers", 10, 10, 230, 10},
    {kIdcDriver, Kind::Label, u"Printer Driver", 10, 30, 230, 10},
    {kIdcVersion, Kind::Label, u"Version: ", 10, 44, 230, 10},
    {kIdcWebAddress, Kind::Link, u"", 10, 58, 230, 10},
};
constexpr ControlTemplate kPlaceholderControls[] = {
    {kIdcPlaceholder, Kind::Label,
     u"The Watermarks, Duplex, Storage Print, Authentication, Job Build and More pages are not available "
     u"yet. OK and Apply save the settings of the other pages.",
     10, 10, 230, 30},
};
constexpr DialogTemplate kOwnDialogs[] = {
    {kDlgDevice, u"Device", 0, 0, 252, 218, u"MS Shell Dlg", 8, WS_CHILD, 0, kDeviceControls},
    {kDlgPlaceholder, u"More settings", 0, 0, 252, 218, u"MS Shell Dlg", 8, WS_CHILD, 0,
     kPlaceholderControls},
};

// The templates of this file and of the settings pages, in one table for the registration.
std::vector<DialogTemplate> all_dialogs() {
  std::vector<DialogTemplate> all(std::begin(kOwnDialogs), std::end(kOwnDialogs));
  for (const DialogTemplate& t : page_templates()) all.push_back(t);
  return all;
}

}  // namespace

HINSTANCE module_instance() {
  static std::once_flag once;
  auto* instance = const_cast<int*>(&g_instance_marker);
  static const std::vector<DialogTemplate> dialogs = all_dialogs();
  std::call_once(once, [&] { register_resources(instance, ModuleResources{dialogs, {}, {}}); });
  return instance;
}

}  // namespace nx::ui
