# Writes a C++ source holding a PNG file as static data, for icono_png().
# Inputs: ENTRADA (the PNG), SALIDA (the .cpp).
file(READ "${ENTRADA}" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
set(cuerpo "// Generated when the program is built; do not edit.\n#include \"src/context/icono.h\"\n\n")
string(APPEND cuerpo "namespace {\nconst std::uint8_t png[] = {${bytes}};\n}  // namespace\n\n")
string(APPEND cuerpo "std::span<const std::uint8_t> icono_png() { return png; }\n")
file(WRITE "${SALIDA}.tmp" "${cuerpo}")
file(COPY_FILE "${SALIDA}.tmp" "${SALIDA}" ONLY_IF_DIFFERENT)
