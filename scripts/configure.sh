#!/usr/bin/env bash
# Configures a build folder with Ninja and the given CMake arguments.
#
#   scripts/configure.sh BUILD_DIR [cmake arguments...]
#
# The arguments are kept in BUILD_DIR/.nx-configure-args. While they stay the same, an existing
# folder is left as it is (the build re-runs CMake itself when a CMakeLists.txt changes). When they
# differ, the folder is configured again from a fresh cache: re-running CMake on the old cache would
# keep every value the new arguments no longer name (a sanitizer switched on earlier, another
# compiler), and the build would silently go on with the old settings. Objects whose command lines
# did not change are kept; the compiler cache makes the others cheap.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
build=${1:?usage: configure.sh BUILD_DIR [cmake arguments...]}
shift
stamp=$build/.nx-configure-args
want=$(printf '%s\n' "$@")
if [ -f "$build/build.ninja" ] && [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
fresh=()
[ -f "$build/CMakeCache.txt" ] && fresh=(--fresh)
cmake "${fresh[@]}" -S "$src" -B "$build" -G Ninja "$@"
printf '%s\n' "$@" >"$stamp"
