#!/usr/bin/env bash
# Engine host benchmark: one text-heavy A4 page at 600 dpi rendered into 1-bit bands through the
# engine host and the test driver, beside `pdftoppm -r 600 -mono` on the same page in the same run.
# Prints the best of several runs (wall time), the ratio to pdftoppm and the peak memory of each
# (/usr/bin/time -v), with one band and one page of 1-bit pixels for scale.
#
#   bench/engine-pdf.sh [BUILD_DIR]     (default: build; needs tests/gdihost/gdihost_play built)
#   RUNS=5 BAND=1754 bench/engine-pdf.sh
set -euo pipefail

build=${1:-build}
play="$build/tests/gdihost/gdihost_play"
runs=${RUNS:-5}
band=${BAND:-1754}   # lines per band: a quarter of the page
dpi=600
if [ ! -x "$play" ]; then
  echo "engine-pdf: $play is missing; build it first: ninja -C $build gdihost_play" >&2
  exit 1
fi
for tool in pdftoppm ps2pdf /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "engine-pdf: $tool is missing (scripts/setup-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# 100 lines of 7.5 pt text, about 14 000 glyphs, as a word processor would set a dense page.
cat > "$work/page.ps" <<'EOF'
%!PS
<< /PageSize [595 842] >> setpagedevice
/Times-Roman findfont 7.5 scalefont setfont
0 1 99 { /i exch def 36 806 i 7.8 mul sub moveto
 (Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore et dolore magna aliqua, ut enim.) show } for
showpage
EOF
ps2pdf "$work/page.ps" "$work/page.pdf"

# best wall time (ms) and peak resident memory (kB) of a command over $runs runs
measure() {
  local best_ms="" peak_kb=0 i start end ms kb
  for ((i = 0; i < runs; i++)); do
    start=$(date +%s%N)
    /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$work/time.txt")
    if [ -z "$best_ms" ] || [ "$ms" -lt "$best_ms" ]; then best_ms=$ms; fi
    if [ "$kb" -gt "$peak_kb" ]; then peak_kb=$kb; fi
  done
  echo "$best_ms $peak_kb"
}

read -r mono_ms mono_kb < <(measure pdftoppm -r $dpi -mono -singlefile "$work/page.pdf" "$work/ref")
read -r color_ms color_kb < <(measure pdftoppm -r $dpi -singlefile "$work/page.pdf" "$work/ref")
# A small job through the host: what the program, poppler and the fonts take without a page.
printf 'newpage\n' > "$work/empty.draw"
read -r _ base_kb < <(measure "$play" --quiet --dpi 72 "$work/empty.draw")

width=$(( ( (210 * dpi * 10 / 254) - 2 * (dpi / 6) ) / 32 * 32 ))
height=$(( (297 * dpi * 10 / 254) - 2 * (dpi / 6) ))
band_kb=$(( width / 8 * band / 1024 ))
page_kb=$(( width / 8 * height / 1024 ))

printf 'engine host PDF benchmark: text-heavy A4 page, %d dpi, printable %dx%d, 1-bit bands of %d lines\n' \
  "$dpi" "$width" "$height" "$band"
printf '  1-bit band %d kB, 1-bit page %d kB, 24-bit page %d kB; host without a page %d kB; best of %d runs\n\n' \
  "$band_kb" "$page_kb" "$(( width * 3 * height / 1024 ))" "$base_kb" "$runs"
printf '  %-48s %8s %12s %10s %12s\n' "" "ms" "ratio" "peak kB" "over base kB"
printf '  %-48s %8d %12s %10d %12s\n' "pdftoppm -r $dpi -mono (reference 1-bit)" "$mono_ms" "1.00" "$mono_kb" "-"
printf '  %-48s %8d %12s %10d %12s\n' "pdftoppm -r $dpi (reference 24-bit)" "$color_ms" "1.00" "$color_kb" "-"

# row LABEL REFERENCE_MS REFERENCE_NAME ARGS...
row() {
  local label=$1 ref=$2 name=$3
  shift 3
  local ms kb
  read -r ms kb < <(measure "$play" --quiet --dpi $dpi --band "$band" "$@" "$work/page.pdf")
  printf '  %-48s %8d %12s %10d %12d\n' "$label" "$ms" \
    "$(awk -v a="$ms" -v b="$ref" -v n="$name" 'BEGIN {printf "%.2f %s", a / b, n}')" "$kb" "$((kb - base_kb))"
}
row "host 1-bit, default slices (the whole page)" "$mono_ms" mono --mono
row "host 1-bit, 2 MB slices (half a page)" "$mono_ms" mono --mono --slice-bytes 2097152
row "host 1-bit, 1 MB slices (one band)" "$mono_ms" mono --mono --slice-bytes 1048576
row "host 24-bit halftoned by driver, 16 MB slices" "$color_ms" color
row "host 24-bit halftoned by driver, 4 MB slices" "$color_ms" color --slice-bytes 4194304
echo
echo "  Targets: 1-bit within 1.2 x pdftoppm -mono; memory over the base a slice or two and the"
echo "  band, never a 24-bit page. poppler interprets the whole page for every slice, so time grows"
echo "  with the number of slices on a text-heavy page: the slice size trades time for memory."
