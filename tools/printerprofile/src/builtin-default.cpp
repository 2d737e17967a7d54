// The built-in profile of the default printer, in the profile file format, so that the default
// printer is installed by the same reader and writer as every other profile and needs no file.
#include "nx/printer-profile.h"

namespace nx::profile {

std::string_view builtin_default_profile() {
  // A laser printer of the raster page-language class: the values its installation writes.
  // The paper, tray and media lists hold the printer's own numbers (paper_type, tray and media
  // numbers of the fixed tables) with the model's attribute bits above them; "PAPER" and
  // "MEDIATYPE" repeat the bare numbers as the capability query would store them.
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
# the watermark store (a file of the shared documents folder) and the status monitor program
sz    wmIniFile      nxwatermark.ini
sz    wmAppName      statusmon

# the model's lists, as its installation writes them: each entry is the printer's own number in
# the low byte and attribute bits above it.
# Papers: A4, Letter, Legal, A5, A6, B5, Executive, Legal 13, user-defined size. Bits: fed by
# automatic selection 0x400, the main tray 0x800, the manual feed 0x1000; two-sided by hand 0x200
# (no duplex unit, so never 0x100). A6 is not turned over by hand; a user-defined size comes from
# the manual feed only.
list  DriverPaperFormat  0x1E02 0x1E0F 0x1E10 0x1E03 0x1C04 0x1E0C 0x1E14 0x1E11 0x1460
# Trays: automatic selection, manual feed, main tray. Bits: the media each accepts, plain 0x100,
# thick 0x200, transparency 0x400, bond 0x800, laser 0x1000, card stock 0x2000, thin 0x4000,
# post card 0x8000, envelope 0x10000, any type 0x20000 (the manual feed takes every medium).
list  DriverPaperTray    0x25BFA 0x3FF00 0x25B01
# Media: any, plain, bond, transparency, thick, thin, laser, card stock, envelope, post card;
# 0x100 on those that may be printed on both sides.
list  DriverMediaType    0x100 0x108 0x10A 2 17 0x113 0x114 1 3 5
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
