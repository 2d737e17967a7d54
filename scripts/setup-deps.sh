#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Idempotent: quiet when everything is there; runs apt-get update only when something is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang clang-format libclang-rt-14-dev ccache
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libjbig-dev jbigkit-bin
  libssl-dev
  libpoppler-cpp-dev poppler-utils
  libstb-dev libtiff-dev libpng-dev libjpeg62-turbo-dev
  libfreetype-dev libfontconfig-dev fonts-liberation fonts-dejavu-core
  libusb-1.0-0-dev
  libsnmp-dev
  libcli11-dev
  qt6-base-dev xvfb xauth
  ghostscript netpbm
  time
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then sudo="sudo"; else
    echo "setup-deps: missing packages (${missing[*]}) and not root; install them or run as root" >&2
    exit 1
  fi
fi
echo "setup-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
