#!/usr/bin/env bash
# Builds Zelto and starts it on its bundled panel. Without a display it runs under
# Xvfb, writes a screenshot of the window and ends.
set -euo pipefail
raiz=$(cd "$(dirname "$0")/.." && pwd)
cd "$raiz"

bash scripts/instalar-dependencias.sh ejecutar
cmake --preset linux >/dev/null
cmake --build --preset linux --target zelto zelto_tiempo_ejecucion

programa="$raiz/build/linux/zelto/zelto"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$programa"
fi

captura="$raiz/build/linux/zelto-captura.png"
export GDK_BACKEND=x11
# A private display has no desktop session: no accessibility or session bus to start
# and leave behind.
export NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=disabled:
xvfb-run -a -s "-screen 0 1920x1080x24" bash -c '
  "$1" & pid=$!
  # Splash page, hand-over and the panel take a few seconds.
  for _ in $(seq 1 40); do
    xdotool search --onlyvisible --name "^Zelto$" >/dev/null 2>&1 && break
    sleep 0.25
  done
  sleep 6
  import -window root "$2"
  # Close it as a window manager would (WM_DELETE_WINDOW).
  ventana=$(xdotool search --onlyvisible --name "^Zelto$" | head -n 1)
  if [ -n "$ventana" ]; then
    PYTHONDONTWRITEBYTECODE=1 python3 -c "import sys; sys.path.insert(0, sys.argv[1])
from zelto_e2e import pedir_cierre; pedir_cierre(int(sys.argv[2]))" "$3/tests/extremo" "$ventana"
  else
    kill "$pid"
  fi
  wait "$pid"
' _ "$programa" "$captura" "$raiz"
echo "Zelto ran under Xvfb; screenshot of its window: $captura"
