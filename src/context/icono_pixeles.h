#pragma once
// Pixel steps of the window icon that need no system call: 32-bit pixels as the
// system hands them over, four bytes each, blue-green-red-alpha.
#include <cstdint>
#include <span>

// True when the fourth byte of every pixel is 0: the colour image carries no alpha.
bool sin_alfa(std::span<const std::uint8_t> pixeles);

// Alpha from the icon's mask, read as 32-bit pixels too: opaque where the mask's first
// byte is 0, transparent elsewhere; up to the smaller pixel count of the two.
void alfa_de_mascara(std::span<std::uint8_t> pixeles, std::span<const std::uint8_t> mascara);

// Exchanges the first and third byte of every pixel: BGRA becomes RGBA.
void intercambiar_rojo_azul(std::span<std::uint8_t> pixeles);
