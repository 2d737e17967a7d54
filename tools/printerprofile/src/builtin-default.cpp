// The built-in profile of the default printer, in the profile file format, so that the default
// printer is installed by the same reader and writer as every other profile and needs no file.
#include "nx/printer-profile.h"

namespace nx::profile {

std::string_view builtin_default_profile() {
  // A laser printer of the raster page-language class: the values its installation writes.
  // Paper and media lists hold the printer's own codes (paper_type and media numbers of the fixed
  // tables); "PAPER" and "MEDIATYPE" repeat them as the capability query would store them.
  return R"(# nxprint built-in default printer
printer description  Laser printer of the raster page-language class: one tray, no duplex unit, 20 pages per minute
printer driver       nxprint Laser GDI
printer attributes   0x40

# GDI class (0x08000000), built-in text watermarks (0x4000)
dword DriverFeature  0x08004000
dword PrintSpeed     20
dword Language       1033
dword NetPort        9101
sz    DriverVersion  0.1

# the model's lists: A4, Letter, Legal, A5, A6, B5, Executive, Legal 13, user-defined size
list  DriverPaperFormat  2 15 16 3 4 12 20 17 96
# automatic selection, manual feed, main tray
list  DriverPaperTray    250 0 1
# any, plain, bond, transparency, thick, thin, laser, card stock, envelope, post card
list  DriverMediaType    0 8 10 2 17 19 20 1 3 5
# custom size limits in 0.1 mm: minimum and maximum width, minimum and maximum height
list  PrintArea          762 2159 1270 3556
# TextAsBlack, QualityMode, CustomFeature, PJLTimeOut, fwDriverCompare, Density
list  DefaultDM          0 0 0 300 0 3

# what the printer reports about itself
list  FEATURE    3 4
list  ACCESSORY
list  TRAY       2
list  PAPER      2 15 16 3 4 12 20 17 96
list  MEDIATYPE  0 8 10 2 17 19 20 1 3 5
list  PPM        20
)";
}

}  // namespace nx::profile
