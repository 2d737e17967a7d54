# nxprint printer profile: network laser printer with job storage and page encryption.
#
# Format: one entry per line, "TYPE NAME VALUE" (types dword, sz, list, hex, required, printer);
# see tools/printerprofile/include/nx/printer-profile.h. Install with
#   nxprint printer add NAME --port IP_<address> --profile network \
#       --set sz:AESKey=<16 characters> --set sz:AESIV=<16 characters>
printer description  Network laser printer (raster class) with job storage and page encryption, two trays, 40 pages per minute
printer driver       nxprint Laser GDI Network
# local queue, bidirectional
printer attributes   0x840

# GDI class, controller chip, built-in text watermarks, sorting
dword DriverFeature  0x09014000
dword PrintSpeed     40
dword Language       1033
dword NetPort        9101
sz    DriverVersion  0.1
# the watermark store (a file of the shared documents folder) and the status monitor program
sz    wmIniFile      nxwatermark.ini
sz    wmAppName      statusmon

# Each list entry: the printer's own number in the low byte, attribute bits above it.
# Papers A4, Letter, Legal, A5, A6, B5, Executive, Legal 13, user-defined size; fed by automatic
# selection 0x400, main tray 0x800, manual feed 0x1000, tray 2 0x2000; two-sided by hand 0x200.
list  DriverPaperFormat  0x3E02 0x3E0F 0x3E10 0x3E03 0x1C04 0x3E0C 0x3E14 0x3E11 0x1460
# Trays automatic selection, manual feed, main tray, tray 2, with the media they accept (plain
# 0x100, thick 0x200, transparency 0x400, bond 0x800, laser 0x1000, card stock 0x2000, thin
# 0x4000, post card 0x8000, envelope 0x10000, any type 0x20000)
list  DriverPaperTray    0x25BFA 0x3FF00 0x25B01 0x25902
# Media any, plain, bond, transparency, thick, thin, laser, card stock, envelope, post card;
# 0x100 on those that may be printed on both sides
list  DriverMediaType    0x100 0x108 0x10A 2 17 0x113 0x114 1 3 5
list  PrintArea          762 2159 1270 3556
list  DefaultDM          0 0 0 300 0 3

# reported by the printer: stores jobs (2), finer halftone (4), encrypted pages (10), network (14)
list  FEATURE    2 4 10 14
list  ACCESSORY
list  TRAY       3
list  PAPER      2 15 16 3 4 12 20 17 96
list  MEDIATYPE  0 8 10 2 17 19 20 1 3 5
list  PPM        40

# The page encryption key material is the printer's own; no profile carries it.
required AESKey  sz  the page encryption key set on the printer: 16 printable ASCII characters
required AESIV   sz  the page encryption initialisation vector set on the printer: 16 printable ASCII characters
