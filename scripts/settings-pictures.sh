#!/usr/bin/env bash
# Pictures of the Basic, Paper and Layout settings pages as the Qt front end shows them, written
# into docs/ (off-screen display, no desktop needed).
#
#   scripts/settings-pictures.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$top/$build ;; esac
tests=$build/tests/uidrv/test_uidrv
module=$build/platform/ui/qt/libnxui-qt.so
for f in "$tests" "$module"; do
  [ -e "$f" ] || { echo "settings-pictures: $f is missing: build test_uidrv and nxui-qt first" >&2; exit 1; }
done
NXPRINT_DOC_PICTURES=$top/docs NXPRINT_UI_MODULE=$module QT_QPA_PLATFORM=offscreen \
  "$tests" --gtest_filter='SettingsPictures.*'
ls -l "$top"/docs/settings-*.png
