# nxprint printer profile: the PC-fax queue of a laser multifunction printer.
#
# Format: one entry per line, "TYPE NAME VALUE" (types dword, sz, list, hex, required, printer);
# see tools/printerprofile/include/nx/printer-profile.h. Install with
#   nxprint printer add NAME --port USB001 --profile fax   (or IP_<address> for a network model)
printer description  PC-fax queue of a laser multifunction printer: A4, Letter and Legal pages sent as faxes
printer driver       nxprint Fax
printer attributes   0x40

# PC-fax class (0x40000000), controller chip (0x01000000)
dword DriverFeature  0x41000000
dword PrintSpeed     0
dword Language       1033
dword NetPort        9101
sz    DriverVersion  0.1
# the watermark store (a file of the shared documents folder) and the status monitor program
sz    wmIniFile      nxwatermark.ini
sz    wmAppName      statusmon

# Each list entry: the printer's own number in the low byte, attribute bits above it.
# A4, Letter, Legal, sent one-sided (fed by automatic selection 0x400 and the main tray 0x800)
list  DriverPaperFormat  0xC02 0xC0F 0xC10
# automatic selection, accepting plain paper (0x100) and any type (0x20000)
list  DriverPaperTray    0x201FA
# any, plain
list  DriverMediaType    0 8
list  DefaultDM          0 0 0 300 0 3

list  FEATURE    4
list  ACCESSORY
list  TRAY       1
list  PAPER      2 15 16
list  MEDIATYPE  0 8
list  PPM        0
