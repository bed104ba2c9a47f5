#!/usr/bin/env bash
# Builds both presets and runs every suite: native unit, page, server and end-to-end
# tests, the Windows tests under Wine, and a short fuzzing run of the URL parser.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cd "$raiz"
trabajos=$(( $(nproc) > 1 ? $(nproc) : 2 ))

bash scripts/instalar-dependencias.sh pruebas

echo "== Linux build"
cmake --preset linux -DZELTO_WERROR=ON >/dev/null
cmake --build --preset linux -j "$trabajos"

echo "== Windows build"
cmake --preset windows -DZELTO_WERROR=ON >/dev/null
cmake --build --preset windows -j "$trabajos"

fallo=0
echo "== Linux tests"
# Unit and server tests in parallel; then the page and end-to-end tests one at a time,
# since they measure the page's timing and each starts its own Xvfb and webview.
( export GDK_BACKEND=x11; unset WAYLAND_DISPLAY
  ctest --preset linux -L 'unidad|servidor' -j "$trabajos" ) || fallo=1
( export GDK_BACKEND=x11; unset WAYLAND_DISPLAY
  ctest --preset linux -L 'pagina|extremo' ) || fallo=1

echo "== Windows tests under Wine"
# The window tests under Wine's X11 driver start their own Xvfb and prefix.
(
  source scripts/wine-prefijo.sh "$raiz/build/windows/wine"
  trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
  ctest --preset windows -j 2
) || fallo=1

if [ -x scripts/fuzz-url.sh ] || [ -f scripts/fuzz-url.sh ]; then
  echo "== URL parser fuzzing"
  bash scripts/fuzz-url.sh "${ZELTO_FUZZ_SEGUNDOS:-60}" || fallo=1
fi

exit $fallo
