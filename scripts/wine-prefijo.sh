#!/usr/bin/env bash
# Prepares a scratch Wine prefix that never waits on a crash dialog. Source it: it
# exports HOME, WINEPREFIX and WINEDEBUG for what follows.
#   source scripts/wine-prefijo.sh [folder]        headless: the null graphics driver
#   source scripts/wine-prefijo.sh folder x11      real X windows on $DISPLAY (an Xvfb)
zelto_wine_modo=${2:-nulo}
zelto_wine_raiz=${1:-${TMPDIR:-/tmp}/zelto-wine-$zelto_wine_modo}
if [ "$zelto_wine_modo" = x11 ] && [ -z "${DISPLAY:-}" ]; then
  echo "wine-prefijo.sh: DISPLAY is not set" >&2
  return 1 2>/dev/null || exit 1
fi
mkdir -p "$zelto_wine_raiz/casa"
export HOME="$zelto_wine_raiz/casa"
export WINEPREFIX="$zelto_wine_raiz/prefijo"
export WINEDEBUG=-all
# No Gecko or Mono: nothing to download, no dialog asking for them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY
[ "$zelto_wine_modo" = x11 ] || unset DISPLAY
if [ ! -f "$WINEPREFIX/.zelto-listo" ]; then
  wine wineboot -i >/dev/null 2>&1
  if [ "$zelto_wine_modo" != x11 ]; then
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
  fi
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d 'zelto-sin-depurador.exe' /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.zelto-listo"
fi
# A persistent server saves about three seconds a test.
wineserver -k >/dev/null 2>&1 || true
wineserver -p
wine wineboot >/dev/null 2>&1
