# The Brotli decoder for the Windows build, compiled from Debian's brotli source
# package (fetched once into the build folder by scripts/brotli-fuente.sh).
# Defines the static library zelto_brotlidec with <brotli/decode.h>.
set(zelto_brotli_raiz ${CMAKE_BINARY_DIR}/terceros/brotli)
if(NOT EXISTS ${zelto_brotli_raiz}/c/include/brotli/decode.h)
  message(STATUS "Fetching the brotli source package")
  execute_process(
    COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/brotli-fuente.sh ${CMAKE_BINARY_DIR}/terceros
    RESULT_VARIABLE zelto_brotli_resultado)
  if(NOT zelto_brotli_resultado EQUAL 0)
    message(FATAL_ERROR "could not fetch the brotli source package (see above)")
  endif()
endif()
file(GLOB zelto_brotli_fuentes ${zelto_brotli_raiz}/c/common/*.c ${zelto_brotli_raiz}/c/dec/*.c)
add_library(zelto_brotlidec STATIC ${zelto_brotli_fuentes})
target_include_directories(zelto_brotlidec SYSTEM PUBLIC ${zelto_brotli_raiz}/c/include)
# Third-party code: its warnings are not ours to fix.
target_compile_options(zelto_brotlidec PRIVATE -w)
