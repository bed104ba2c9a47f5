#pragma once
// Known folders of the user and of the running executable.
#include <expected>
#include <filesystem>
#include <string>

namespace sistema {

// The full path of the running executable.
std::expected<std::filesystem::path, std::string> ruta_ejecutable();

// Roaming application data (FOLDERID_RoamingAppData; $XDG_DATA_HOME or ~/.local/share).
std::expected<std::filesystem::path, std::string> carpeta_datos_itinerantes();

// Local application data (FOLDERID_LocalAppData; $XDG_DATA_HOME or ~/.local/share).
std::expected<std::filesystem::path, std::string> carpeta_datos_locales();

// The user's Downloads folder (FOLDERID_Downloads; the XDG user directory DOWNLOAD).
// Neither created nor tested for existence.
std::expected<std::filesystem::path, std::string> carpeta_descargas();

}  // namespace sistema
