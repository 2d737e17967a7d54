#!/usr/bin/env bash
# The demo behind `make demo-status`: what a printer error looks like. The printer emulator plays a
# USB printer whose tray 1 runs empty from page 2 for a few seconds; the sample document is printed
# on it, `nxprint status` shows the held job and the condition while it lasts, and the job completes
# when the tray is filled again. Everything happens under out/demo-status with its own root folder.
#
# usage: scripts/demo-status.sh [BUILD-FOLDER]   (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
nxprint=$build/tools/nxprint/nxprint
emulator=$build/tools/printer-emulator/nxprint-emulator
sample=$build/tools/sample/sample.pdf
for f in "$nxprint" "$emulator" "$sample"; do
  [ -e "$f" ] || { echo "demo-status: $f is missing: run make build first" >&2; exit 1; }
done

out=$top/out/demo-status
rm -rf "$out"
mkdir -p "$out"
export NXPRINT_ROOT=$out/root
cd "$out"

cat >printer.scenario <<'SCENARIO'
# Tray 1 runs empty from page 2 for twelve status answers (about three seconds).
condition start=page:2 clear=queries:12 set=12:1:0
SCENARIO
"$emulator" --usb "$out/printer.sock" --jobs "$out/received" --scenario printer.scenario >emulator.log 2>&1 &
emulator_pid=$!
trap 'kill "$emulator_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q "ready" emulator.log 2>/dev/null && break; sleep 0.05; done

"$nxprint" printer add Emulated --port "USBSOCK:$out/printer.sock" >/dev/null
echo "== printing $(basename "$sample") on a USB printer whose tray 1 runs empty at page 2"
"$nxprint" print "$sample" -P Emulated -o media=A4 -o media-source=tray-1 &
print_pid=$!
"$nxprint" status -P Emulated --watch &
watch_pid=$!
wait "$print_pid"
sleep 0.5
kill "$watch_pid" 2>/dev/null || true
wait "$watch_pid" 2>/dev/null || true

echo "== what the printer saw"
kill "$emulator_pid"
wait "$emulator_pid" 2>/dev/null || true
grep -E "condition|page . begins|saved" emulator.log
