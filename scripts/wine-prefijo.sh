#!/usr/bin/env bash
# Prepares a scratch Wine prefix that runs headless and never waits on a crash dialog.
# Source it: it exports HOME, WINEPREFIX and WINEDEBUG for what follows.
#   source scripts/wine-prefijo.sh [folder]
zelto_wine_raiz=${1:-${TMPDIR:-/tmp}/zelto-wine}
mkdir -p "$zelto_wine_raiz/casa"
export HOME="$zelto_wine_raiz/casa"
export WINEPREFIX="$zelto_wine_raiz/prefijo"
export WINEDEBUG=-all
# No Gecko or Mono: nothing to download, no dialog asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/.zelto-listo" ]; then
  wine wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d 'zelto-sin-depurador.exe' /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.zelto-listo"
fi
# A persistent server saves about three seconds a test.
wineserver -k >/dev/null 2>&1 || true
wineserver -p
wine wineboot >/dev/null 2>&1
