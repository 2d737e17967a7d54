#!/usr/bin/env bash
# Writes a text-only PDF of A4 pages for the pipeline benchmark: every page holds 60 lines of
# 10-point Times text, like a plain report. Written as PostScript and converted by ps2pdf.
#
# usage: gen-text-pdf.sh PAGES OUT.pdf
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PAGES OUT.pdf" >&2; exit 1; }
pages=$1
out=$2
case $pages in '' | *[!0-9]*) echo "gen-text-pdf: PAGES must be a number" >&2; exit 1 ;; esac
command -v ps2pdf >/dev/null || { echo "gen-text-pdf: ps2pdf (ghostscript) is missing: run scripts/setup-deps.sh" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

{
  cat <<'EOF2'
%!PS-Adobe-3.0
%%Title: nxprint text benchmark
%%EndComments
/mm { 72 mul 25.4 div } bind def
/words [(printer) (driver) (band) (page) (halftone) (spooler) (monitor) (record) (stream) (compress)
        (the) (of) (a) (and) (to) (is) (each) (every) (line) (paper) (tray) (copies) (duplex) (job)] def
/seed 12345 def
/rand { /seed seed 1103515245 mul 12345 add 2147483647 and def seed } bind def
/line { % n -> shows a line of about 95 characters
  pop 0 1 13 { pop words rand -8 bitshift words length mod get show ( ) show } for } bind def
EOF2
  echo "/pagecount $pages def"
  cat <<'EOF2'
1 1 pagecount {
  /p exch def
  << /PageSize [595 842] >> setpagedevice
  12 /Helvetica-Bold findfont exch scalefont setfont
  20 mm 280 mm moveto (Text benchmark, page ) show p 5 string cvs show
  10 /Times-Roman findfont exch scalefont setfont
  0 1 59 { /i exch def 20 mm 270 mm i 4.2 mul mm sub moveto i line } for
  showpage
} for
%%EOF
EOF2
} >"$tmp/text.ps"
ps2pdf -dAutoRotatePages=/None "$tmp/text.ps" "$tmp/text.pdf"
mv "$tmp/text.pdf" "$out"
