#pragma once
// The opener: addresses to the system's default handler, files shown in their folder.
#include <expected>
#include <filesystem>
#include <string>

namespace sistema {

// Hands `direccion` to the system's default handler for it. Returns once the system
// has taken the request.
std::expected<void, std::string> abrir_con_sistema(const std::string& direccion);

// Shows the file at `ruta` selected in a window of its folder.
std::expected<void, std::string> mostrar_en_carpeta(const std::filesystem::path& ruta);

}  // namespace sistema
