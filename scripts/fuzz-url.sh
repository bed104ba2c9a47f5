#!/usr/bin/env bash
# Fuzzes the URL parser with libFuzzer (clang, ASan, UBSan) for a bounded time.
#   scripts/fuzz-url.sh [seconds]   (default 60)
# Builds into build/fuzz, seeds the corpus there from the web-platform-tests
# URL inputs kept with the URL tests (tests/unidad/url/datos), and exits
# non-zero when the fuzzer finds a crash; the crashing input is written to
# build/fuzz/hallazgos/.
set -euo pipefail

segundos=${1:-60}
raiz=$(cd "$(dirname "$0")/.." && pwd)
datos=$raiz/tests/unidad/url/datos
salida=$raiz/build/fuzz
mkdir -p "$salida/corpus" "$salida/hallazgos"

clang++ -std=c++2b -O1 -g -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -I"$raiz" \
  "$raiz/fuzz/url/fuzz_url.cpp" \
  "$raiz/plataforma/url/url.cpp" \
  "$raiz/plataforma/url/anfitrion.cpp" \
  "$raiz/plataforma/url/idna_icu.cpp" \
  $(pkg-config --cflags --libs icu-uc) \
  -o "$salida/fuzz_url"

# Seeds: every input alone, and every input with its base ("base NUL input").
for archivo in urltestdata.json toascii.json; do
  if [ ! -f "$datos/$archivo" ]; then
    echo "fuzz-url: seed data missing: $datos/$archivo" >&2
    exit 1
  fi
done
python3 - "$datos" "$salida/corpus" <<'PY'
import hashlib, json, os, sys
datos, corpus = sys.argv[1], sys.argv[2]
def semilla(texto):
    b = texto.encode("utf-8", "surrogatepass")
    with open(os.path.join(corpus, "wpt-" + hashlib.sha1(b).hexdigest()), "wb") as f:
        f.write(b)
for caso in json.load(open(os.path.join(datos, "urltestdata.json"), encoding="utf-8")):
    if isinstance(caso, dict):
        semilla(caso["input"])
        if caso.get("base"):
            semilla(caso["base"] + "\0" + caso["input"])
for caso in json.load(open(os.path.join(datos, "toascii.json"), encoding="utf-8")):
    if isinstance(caso, dict):
        semilla("https://" + caso["input"] + "/")
PY

export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
"$salida/fuzz_url" -max_total_time="$segundos" -timeout=10 -max_len=4096 \
  -artifact_prefix="$salida/hallazgos/" -print_final_stats=1 "$salida/corpus"
