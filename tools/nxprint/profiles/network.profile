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

# A4, Letter, Legal, A5, A6, B5, Executive, Legal 13, user-defined size
list  DriverPaperFormat  2 15 16 3 4 12 20 17 96
# automatic selection, manual feed, main tray, tray 2
list  DriverPaperTray    250 0 1 2
list  DriverMediaType    0 8 10 2 17 19 20 1 3 5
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
