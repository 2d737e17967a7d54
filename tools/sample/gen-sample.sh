#!/usr/bin/env bash
# Writes the sample document: three A4 pages (the third in landscape) with text in three fonts,
# lines of several widths, a gray ramp, a photo-like picture computed pixel by pixel and red
# elements. The pages are written as PostScript by hand and turned into PDF by Ghostscript's ps2pdf.
#
# usage: gen-sample.sh OUT.pdf
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 OUT.pdf" >&2; exit 1; }
out=$1
command -v ps2pdf >/dev/null || { echo "gen-sample: ps2pdf (ghostscript) is missing: run scripts/setup-deps.sh" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

cat >"$tmp/sample.ps" <<'EOF'
%!PS-Adobe-3.0
%%Title: nxprint sample document
%%Pages: 3
%%EndComments
%%BeginProlog
/mm { 72 mul 25.4 div } bind def
/F { findfont exch scalefont setfont } bind def
/para { % x y leading [lines] -> shows the lines downwards
  /lines exch def /lead exch def /yy exch def /xx exch def
  lines { xx yy moveto show /yy yy lead sub def } forall
} bind def
/box { % x y w h -> path
  4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath
} bind def
%%EndProlog

%%Page: 1 1
<< /PageSize [595 842] >> setpagedevice
% title and the red stamp
0 setgray 26 /Helvetica-Bold F 20 mm 272 mm moveto (nxprint sample document) show
11 /Helvetica F 20 mm 264 mm moveto (Text, lines, a gray ramp, a picture and red elements on A4) show
gsave 1 0 0 setrgbcolor 150 mm 262 mm translate 12 rotate
  3 setlinewidth -2 mm -3 mm 42 mm 14 mm box stroke
  18 /Helvetica-Bold F 0 0 moveto (SAMPLE) show
grestore
% body text in three faces
11 /Times-Roman F
20 mm 245 mm 14 [
  (This page is printed by the nxprint command-line host: the document is rendered band by band,)
  (handed to the render driver, halftoned, compressed with JBIG and framed as page records,)
  (then the spooler sends the job through the language monitor to the printer's port.)
  (The quick brown fox jumps over the lazy dog. 0123456789 \(%&/+-*=\) ?!)
] para
11 /Times-Bold F 20 mm 185 mm moveto (Bold text: Times-Bold.) show
11 /Times-Italic F 80 mm 185 mm moveto (Italic text: Times-Italic.) show
10 /Courier F 20 mm 177 mm moveto (Fixed pitch: Courier 10 pt  |  iiii  WWWW  ||||) show
6 /Helvetica F 20 mm 170 mm moveto (Small print, 6 point Helvetica: the smallest text on this page.) show
% lines of several widths, a dashed line and diagonals
[0.25 0.5 1 2 4] { dup setlinewidth /w exch def
  20 mm 160 mm w 5 mul sub moveto 110 mm 0 rlineto stroke } forall
1 setlinewidth [6 3] 0 setdash 20 mm 128 mm moveto 110 mm 0 rlineto stroke [] 0 setdash
0.5 setlinewidth 0 1 20 { /i exch def 140 mm 125 mm moveto i 2 mul mm 35 mm rlineto stroke } for
gsave 165 mm 145 mm translate 1 setlinewidth 0 0 15 mm 0 360 arc stroke
  1 0 0 setrgbcolor 0 0 8 mm 0 360 arc fill grestore
% gray ramp: eleven steps and a smooth ramp
9 /Helvetica F 20 mm 112 mm moveto (Gray ramp, 0 % to 100 % black in 10 % steps, and continuous:) show
0 1 10 { /i exch def
  1 i 10 div sub setgray 20 mm i 15 mul mm add 85 mm 15 mm 22 mm box fill
  0 setgray 20 mm i 15 mul mm add 3 mm add 80 mm moveto i 10 mul 3 string cvs show ( %) show } for
0 setgray 0.5 setlinewidth 20 mm 85 mm 165 mm 22 mm box stroke
gsave 20 mm 50 mm translate 165 mm 22 mm scale
  256 1 8 [256 0 0 1 0 0] { 256 string 0 1 255 { 1 index exch dup 255 exch sub put } for } image
grestore
0 setgray 0.5 setlinewidth 20 mm 50 mm 165 mm 22 mm box stroke
9 /Helvetica F 20 mm 40 mm moveto (Red on a monochrome printer becomes a gray of its lightness:) show
1 0 0 setrgbcolor 20 mm 25 mm 50 mm 10 mm box fill
0 0.6 0 setrgbcolor 75 mm 25 mm 50 mm 10 mm box fill
0 0 1 setrgbcolor 130 mm 25 mm 50 mm 10 mm box fill
0 setgray 8 /Helvetica F 105 mm 12 mm moveto (1) show
showpage

%%Page: 2 2
<< /PageSize [595 842] >> setpagedevice
0 setgray 18 /Helvetica-Bold F 20 mm 272 mm moveto (A photo-like picture) show
% A landscape computed pixel by pixel: sky, sun, hills, a lake and grain, 360 x 240 RGB.
/W 360 def /H 240 def
/row W 3 mul string def
/y 0 def
/clamp { dup 0 lt { pop 0 } if dup 255 gt { pop 255 } if cvi } bind def
/grain { % x y -> -1..1 pseudo-random
  78.233 mul exch 12.9898 mul add sin 43758.5453 mul dup floor sub 2 mul 1 sub } bind def
gsave 20 mm 150 mm translate 170 mm 113 mm scale
W H 8 [W 0 0 H neg 0 H]
{ 0 1 W 1 sub { /x exch def
    /fy y H div def
    /hill 150 x 2.1 mul sin 18 mul add x 0.7 mul 40 add sin 12 mul add def
    /hill2 175 x 1.3 mul 20 add sin 10 mul add def
    y hill lt {
      % sky with a sun glow
      /d x 270 sub dup mul y 60 sub dup mul add sqrt def
      /glow 1 d 90 div sub def glow 0 lt { /glow 0 def } if
      /r 120 fy 150 mul add glow 135 mul add def
      /g 160 fy 110 mul add glow 95 mul add def
      /b 235 fy 20 mul sub glow 20 mul sub def
      d 18 lt { /r 255 def /g 245 def /b 200 def } if
    } {
      y hill2 lt {
        /s y hill sub 3 mul def
        /r 40 s add def /g 110 s add def /b 50 def
      } {
        % water reflecting the sky, darker with depth
        /depth y hill2 sub 65 div def
        /r 60 depth 40 mul sub def /g 110 depth 50 mul sub def /b 160 depth 30 mul sub def
        x 4 mul y 40 mul add sin 0.93 gt { /r r 60 add def /g g 60 add def /b b 50 add def } if
      } ifelse
    } ifelse
    /n x y grain 14 mul def
    row x 3 mul r n add clamp put
    row x 3 mul 1 add g n add clamp put
    row x 3 mul 2 add b n add clamp put
  } for
  /y y 1 add def row }
false 3 colorimage
grestore
0 setgray 0.5 setlinewidth 20 mm 150 mm 170 mm 113 mm box stroke
9 /Helvetica-Oblique F 20 mm 144 mm moveto (Computed landscape, 360 x 240 pixels, halftoned by the driver at 600 dpi.) show
11 /Times-Roman F
20 mm 130 mm 14 [
  (A printed photograph is all halftone: the driver turns every gray into a pattern of dots.)
  (Fine detail, smooth gradients and the grain in the sky show how well that works.)
] para
% a small bar chart with a red bar
0 1 5 { /i exch def
  i 3 eq { 0.85 0 0 setrgbcolor } { 0.35 setgray } ifelse
  30 mm i 22 mm mul add 40 mm 15 mm i 37 mul 17 mod 5 add 4 mul mm box fill } for
0 setgray 1 setlinewidth 25 mm 40 mm moveto 145 mm 0 rlineto stroke 25 mm 40 mm moveto 0 75 mm rlineto stroke
8 /Helvetica F 105 mm 12 mm moveto (2) show
showpage

%%Page: 3 3
<< /PageSize [842 595] >> setpagedevice
0 setgray 18 /Helvetica-Bold F 20 mm 190 mm moveto (A landscape page) show
11 /Times-Roman F
20 mm 178 mm 14 [
  (This page is wider than it is tall: the job is printed on A4 in landscape orientation.)
  (The table below is drawn with lines and text only.)
] para
0.5 setlinewidth
0 1 6 { /i exch def 20 mm 150 mm i 12 mul mm sub moveto 257 mm 0 rlineto stroke } for
0 1 4 { /i exch def 20 mm i 64.25 mul mm add 150 mm moveto 0 -72 mm rlineto stroke } for
10 /Helvetica F
0 1 5 { /r exch def 0 1 3 { /c exch def
  20 mm c 64.25 mul mm add 3 mm add 150 mm r 12 mul mm sub 8 mm sub moveto
  r 0 eq { [(Page) (Content) (Gray level) (Colour)] c get }
         { [(row) (cell) (value) (note)] c get } ifelse show
  r 0 gt { ( ) show r 10 mul c add 4 string cvs show } if
} for } for
1 0 0 setrgbcolor 3 setlinewidth 20 mm 30 mm 257 mm 30 mm box stroke
0 setgray 14 /Helvetica-Bold F 30 mm 42 mm moveto (End of the sample document.) show
8 /Helvetica F 148 mm 10 mm moveto (3) show
showpage
%%EOF
EOF

# Keep each page's own orientation (no automatic rotation) and write a small, reproducible file.
ps2pdf -dAutoRotatePages=/None -dCompatibilityLevel=1.4 -dDetectDuplicateImages=true \
  "$tmp/sample.ps" "$tmp/sample.pdf"
mv "$tmp/sample.pdf" "$out"
