#include "plataforma/shell/recursos.h"

namespace shell {

// The Windows build has no webview to serve pages to and no Brotli decoder.
std::optional<std::vector<std::uint8_t>> Recursos::get(std::string_view) const { return std::nullopt; }

}  // namespace shell
