#!/usr/bin/env bash
# Prepares a scratch Wine prefix that draws real X windows on the display in DISPLAY
# (an Xvfb in the tests) and never waits on a crash dialog. Unlike wine-prefijo.sh it
# keeps Wine's X11 graphics driver. Source it: it exports HOME, WINEPREFIX and
# WINEDEBUG for what follows.
#   source scripts/wine-prefijo-x11.sh [folder]
zelto_wine_raiz=${1:-${TMPDIR:-/tmp}/zelto-wine-x11}
if [ -z "${DISPLAY:-}" ]; then
  echo "wine-prefijo-x11.sh: DISPLAY is not set" >&2
  return 1 2>/dev/null || exit 1
fi
mkdir -p "$zelto_wine_raiz/casa"
export HOME="$zelto_wine_raiz/casa"
export WINEPREFIX="$zelto_wine_raiz/prefijo"
export WINEDEBUG=-all
# No Gecko or Mono: nothing to download, no dialog asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.zelto-listo" ]; then
  wine wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d 'zelto-sin-depurador.exe' /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.zelto-listo"
fi
wineserver -k >/dev/null 2>&1 || true
wineserver -p
wine wineboot >/dev/null 2>&1
