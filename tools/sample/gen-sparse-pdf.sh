#!/usr/bin/env bash
# Writes a PDF of sparse A4 pages for the pipeline benchmark: every page holds a frame, a few
# black and gray squares and one line of text, and is otherwise paper-white, like a form or a
# cover sheet. Written as PostScript and converted by ps2pdf.
#
# usage: gen-sparse-pdf.sh PAGES OUT.pdf
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: $0 PAGES OUT.pdf" >&2; exit 1; }
pages=$1
out=$2
case $pages in '' | *[!0-9]*) echo "gen-sparse-pdf: PAGES must be a number" >&2; exit 1 ;; esac
command -v ps2pdf >/dev/null || { echo "gen-sparse-pdf: ps2pdf (ghostscript) is missing: run scripts/setup-deps.sh" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

{
  cat <<'EOF2'
%!PS-Adobe-3.0
%%Title: nxprint sparse-page benchmark
%%EndComments
/mm { 72 mul 25.4 div } bind def
/box { % x y w h -> path
  4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath
} bind def
EOF2
  echo "/pagecount $pages def"
  cat <<'EOF2'
1 1 pagecount {
  /p exch def
  << /PageSize [595 842] >> setpagedevice
  0 setgray 1 setlinewidth
  15 mm 15 mm 180 mm 267 mm box stroke
  % three squares whose places move with the page number
  0 1 2 {
    /i exch def
    i 0.3 mul setgray
    30 mm i 50 mul mm add p 7 mul 60 mod mm 40 mm add 30 mm 30 mm box fill
  } for
  0 setgray 12 /Helvetica findfont exch scalefont setfont
  25 mm 265 mm moveto (Sparse benchmark page ) show p 5 string cvs show
  showpage
} for
%%EOF
EOF2
} >"$tmp/sparse.ps"
ps2pdf -dAutoRotatePages=/None "$tmp/sparse.ps" "$tmp/sparse.pdf"
mv "$tmp/sparse.pdf" "$out"
