#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing; installs nothing when all are there.
#   instalar-dependencias.sh ejecutar   what building and running Zelto needs
#   instalar-dependencias.sh pruebas    that, plus the Windows cross build, Wine and test tools
set -euo pipefail

ejecutar=(
  cmake ninja-build pkg-config g++ gcc
  libwebkit2gtk-4.1-dev libgtk-3-dev libicu-dev libbrotli-dev brotli nlohmann-json3-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-venv
  xvfb xauth xdotool x11-utils imagemagick
)
pruebas=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 dpkg-dev
  clang libclang-rt-14-dev
  dbus dbus-x11 procps psmisc openbox iproute2
)

paquetes=("${ejecutar[@]}")
if [ "${1:-ejecutar}" = pruebas ]; then paquetes+=("${pruebas[@]}"); fi

faltan=()
for p in "${paquetes[@]}"; do
  estado=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$estado" = "install ok installed" ] || faltan+=("$p")
done
[ ${#faltan[@]} -eq 0 ] && exit 0

echo "Installing: ${faltan[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get -o DPkg::Lock::Timeout=600 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${faltan[@]}"
