# nxprint printer profile: USB laser printer with a duplex unit and sorting.
#
# Format: one entry per line, "TYPE NAME VALUE" (types dword, sz, list, hex, required, printer);
# see tools/printerprofile/include/nx/printer-profile.h. Install with
#   nxprint printer add NAME --port USB001 --profile usb-duplex \
#       --set dword:UsbVendorId=0x.... --set dword:UsbProductId=0x....
printer description  USB laser printer (raster class) with duplex unit, booklets and sorting, 30 pages per minute
printer driver       nxprint Laser GDI Duplex
# local queue, bidirectional
printer attributes   0x840

# GDI class, controller chip, sorting, built-in text watermarks, booklet, booklet without reduction
dword DriverFeature  0x09014C00
dword PrintSpeed     30
dword Language       1033
dword NetPort        9101
sz    DriverVersion  0.1

list  DriverPaperFormat  2 15 16 3 4 12 20 17 96
list  DriverPaperTray    250 0 1 2
list  DriverMediaType    0 8 10 2 17 19 20 1 3 5
list  PrintArea          762 2159 1270 3556
list  DefaultDM          0 0 0 300 0 3

# reported by the printer: collates copies (3), finer halftone (4); duplex unit fitted (1)
list  FEATURE    3 4
list  ACCESSORY  1
list  TRAY       3
list  PAPER      2 15 16 3 4 12 20 17 96
list  MEDIATYPE  0 8 10 2 17 19 20 1 3 5
list  PPM        30
