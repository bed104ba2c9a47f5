/*
 * Edits or inspects pixel spans in place, four bytes at a time; a trailing partial pixel is
 * skipped by each step, and an empty span counts as having no alpha.
 */
#include "src/context/icono_pixeles.h"

#include <algorithm>
#include <utility>

bool sin_alfa(std::span<const std::uint8_t> pixeles) {
  for (std::size_t i = 3; i < pixeles.size(); i += 4)
    if (pixeles[i] != 0) return false;
  return true;
}

void alfa_de_mascara(std::span<std::uint8_t> pixeles, std::span<const std::uint8_t> mascara) {
  std::size_t n = std::min(pixeles.size(), mascara.size()) / 4;
  // Pixel i reads mask byte i*4: for i = 2, mask byte 8 being 0 sets pixel byte 11 to 255.
  for (std::size_t i = 0; i < n; ++i) pixeles[i * 4 + 3] = mascara[i * 4] == 0 ? 255 : 0;
}

void intercambiar_rojo_azul(std::span<std::uint8_t> pixeles) {
  for (std::size_t i = 0; i + 3 < pixeles.size(); i += 4) std::swap(pixeles[i], pixeles[i + 2]);
}
