#pragma once
// Texts for failures that carry an operating-system error code.
#include <cstdint>
#include <filesystem>
#include <string>

namespace sistema {

// The system's message for `codigo`, trailing white space removed, then
// " (os error N)". Windows codes go through FormatMessageW; POSIX ones through strerror.
std::string texto_error(std::uint32_t codigo);

// The same for the calling thread's last error (GetLastError or errno).
std::string texto_ultimo_error();

// The calling thread's last error code.
std::uint32_t ultimo_error();

// A path as UTF-8 text; what cannot be shown (an unpaired surrogate, invalid UTF-8)
// becomes U+FFFD.
std::string texto_ruta(const std::filesystem::path& ruta);

// Whether the path is valid text for its system: UTF-8 on POSIX, UTF-16 without an
// unpaired surrogate on Windows.
bool ruta_es_texto(const std::filesystem::path& ruta);

}  // namespace sistema
