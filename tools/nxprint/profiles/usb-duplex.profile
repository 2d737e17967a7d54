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
# the watermark store (a file of the shared documents folder) and the status monitor program
sz    wmIniFile      nxwatermark.ini
sz    wmAppName      statusmon

# Each list entry: the printer's own number in the low byte, attribute bits above it.
# Papers A4, Letter, Legal, A5, A6, B5, Executive, Legal 13, user-defined size; fed by automatic
# selection 0x400, main tray 0x800, manual feed 0x1000, tray 2 0x2000; two-sided by the duplex
# unit 0x100 or by hand 0x200 (A6 and user-defined sizes are printed one-sided).
list  DriverPaperFormat  0x3F02 0x3F0F 0x3F10 0x3F03 0x1C04 0x3F0C 0x3F14 0x3F11 0x1460
# Trays automatic selection, manual feed, main tray, tray 2, with the media they accept (plain
# 0x100, thick 0x200, transparency 0x400, bond 0x800, laser 0x1000, card stock 0x2000, thin
# 0x4000, post card 0x8000, envelope 0x10000, any type 0x20000)
list  DriverPaperTray    0x25BFA 0x3FF00 0x25B01 0x25902
# Media any, plain, bond, transparency, thick, thin, laser, card stock, envelope, post card;
# 0x100 on those the duplex unit can print on both sides
list  DriverMediaType    0x100 0x108 0x10A 2 17 0x113 0x114 1 3 5
list  PrintArea          762 2159 1270 3556
list  DefaultDM          0 0 0 300 0 3

# reported by the printer: collates copies (3), finer halftone (4); duplex unit fitted (1)
list  FEATURE    3 4
list  ACCESSORY  1
list  TRAY       3
list  PAPER      2 15 16 3 4 12 20 17 96
list  MEDIATYPE  0 8 10 2 17 19 20 1 3 5
list  PPM        30
