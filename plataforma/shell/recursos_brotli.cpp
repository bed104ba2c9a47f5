/*
 * Decompresses one embedded page per call: get takes the first entry whose key matches exactly,
 * streams its bytes through a Brotli decoder into a buffer that grows on demand, and trims the
 * buffer to what was written; nothing is cached.
 */
#include <brotli/decode.h>

#include "plataforma/shell/recursos.h"

namespace shell {

std::optional<std::vector<std::uint8_t>> Recursos::get(std::string_view clave) const {
  for (const auto& entrada : entradas_) {
    if (entrada.clave != clave) continue;
    BrotliDecoderState* d = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
    if (d == nullptr) return std::nullopt;
    // Starting room is four times the compressed size plus 64, so 1000 stored bytes give 4064.
    std::vector<std::uint8_t> salida(entrada.comprimido.size() * 4 + 64);
    std::size_t disponible_entrada = entrada.comprimido.size();
    const std::uint8_t* siguiente_entrada = entrada.comprimido.data();
    std::size_t escrito = 0;
    BrotliDecoderResult r;
    for (;;) {
      std::size_t disponible_salida = salida.size() - escrito;
      std::uint8_t* siguiente_salida = salida.data() + escrito;
      r = BrotliDecoderDecompressStream(d, &disponible_entrada, &siguiente_entrada, &disponible_salida,
                                        &siguiente_salida, nullptr);
      // Recomputed from the output pointer so the count survives the resize below, which can move
      // the data.
      escrito = static_cast<std::size_t>(siguiente_salida - salida.data());
      if (r != BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) break;
      salida.resize(salida.size() * 2);
    }
    BrotliDecoderDestroyInstance(d);
    // Trailing bytes after a complete stream are a broken stream too.
    if (r != BROTLI_DECODER_RESULT_SUCCESS || disponible_entrada != 0) return std::nullopt;
    salida.resize(escrito);
    return salida;
  }
  return std::nullopt;
}

}  // namespace shell
