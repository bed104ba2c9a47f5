#!/usr/bin/env bash
# Fetches Debian's brotli source package into a folder, for the Windows build's
# decoder (Debian ships no prebuilt one for mingw).
#   brotli-fuente.sh <folder>
# Leaves <folder>/brotli with the unpacked source. The package comes from the
# machine's own apt mirror: a temporary deb-src entry is made from the first "deb"
# stanza of its sources, keeping only the release's main suite, since the other
# suites may list a source version the mirror does not carry.
set -euo pipefail
destino=$1
fuentes=${ZELTO_APT_FUENTES:-/etc/apt/sources.list.d/debian.sources}

if [ -f "$destino/brotli/c/include/brotli/decode.h" ]; then exit 0; fi

trabajo=$(mktemp -d)
trap 'rm -rf "$trabajo"' EXIT
mkdir -p "$trabajo/partes" "$trabajo/listas/partial"
: > "$trabajo/vacio.list"

# The first stanza of type deb; its first suite is the release itself.
touch "$trabajo/partes/fuente.sources"
[ ! -f "$fuentes" ] || awk '
  BEGIN { RS = ""; FS = "\n" }
  {
    es_deb = 0
    for (i = 1; i <= NF; i++) if ($i ~ /^Types:/ && $i ~ /[[:space:]]deb([[:space:]]|$)/) es_deb = 1
    if (!es_deb) next
    for (i = 1; i <= NF; i++) {
      if ($i ~ /^#/) continue
      if ($i ~ /^Types:/) { print "Types: deb-src"; continue }
      if ($i ~ /^Suites:/) { split($i, s, /[[:space:]]+/); print "Suites: " s[2]; continue }
      if ($i ~ /^Components:/) { print "Components: main"; continue }
      print $i
    }
    exit
  }' "$fuentes" > "$trabajo/partes/fuente.sources"
if ! grep -q '^URIs:' "$trabajo/partes/fuente.sources"; then
  rm -f "$trabajo/partes/fuente.sources"
  # A machine with one-line sources: the first "deb" line, as deb-src, main only.
  if [ -f /etc/apt/sources.list ]; then
    awk '$1 == "deb" { i = 2; if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                       print "deb-src", $(i), $(i + 1), "main"; exit }' /etc/apt/sources.list \
      > "$trabajo/partes/fuente.list"
  fi
  [ -s "$trabajo/partes/fuente.list" ] || {
    echo "brotli-fuente: no deb entry found in $fuentes or /etc/apt/sources.list" >&2
    exit 1
  }
fi

opciones=(
  -o "Dir::Etc::SourceList=$trabajo/vacio.list"
  -o "Dir::Etc::SourceParts=$trabajo/partes"
  -o "Dir::State::Lists=$trabajo/listas"
  -o "APT::Sandbox::User=root"
  -o Acquire::Languages=none
)
apt-get "${opciones[@]}" update -qq
mkdir -p "$destino"
rm -rf "$destino/brotli.tmp"
mkdir "$destino/brotli.tmp"
(cd "$destino/brotli.tmp" && apt-get "${opciones[@]}" source -qq brotli >/dev/null)
desempaquetado=$(find "$destino/brotli.tmp" -mindepth 1 -maxdepth 1 -type d -name 'brotli-*' | head -n 1)
[ -n "$desempaquetado" ] || {
  echo "brotli-fuente: the source package did not unpack" >&2
  exit 1
}
rm -rf "$destino/brotli"
mv "$desempaquetado" "$destino/brotli"
rm -rf "$destino/brotli.tmp"
