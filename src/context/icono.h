#pragma once
#include <optional>

#include "plataforma/shell/contexto.h"

// The default window icon from the executable's own icon, as RGBA pixels; absent
// when it cannot be loaded.
std::optional<shell::Imagen> cargar_icono_ventana();
