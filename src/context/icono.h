#pragma once
#include <optional>

#include "plataforma/shell/contexto.h"

// The default window icon from the executable's own icon, as RGBA pixels; absent
// when it cannot be loaded. Failures are dropped: the program then starts without one.
std::optional<shell::Imagen> cargar_icono_ventana();

#if defined(_WIN32)
#include <expected>
#include <string>

struct HINSTANCE__;  // HMODULE, without pulling <windows.h> into every includer

// Icon group 32512 of `modulo` at `ancho` x `alto` (0 or less means 32), with the
// reason when it cannot be loaded.
std::expected<shell::Imagen, std::string> cargar_icono(HINSTANCE__* modulo, int ancho, int alto);
#else
#include <cstdint>
#include <span>

// The 256-pixel PNG of the executable's icon, embedded when the program is built.
std::span<const std::uint8_t> icono_png();

// The side in pixels of the window icon on this system.
inline constexpr int kLadoIcono = 48;
#endif
