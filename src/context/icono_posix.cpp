#include "src/context/icono.h"

std::optional<shell::Imagen> cargar_icono_ventana() { return std::nullopt; }
