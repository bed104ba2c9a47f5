// The Windows build carries no webview host: building the shell fails with a clear
// error, so the program ends the way it does when its webview cannot start.
#include <cstdio>
#include <cstdlib>

#include "plataforma/shell/interno.h"

namespace shell {

std::expected<void, Error> backend_construir(const App&) {
  return std::unexpected(Error{"WebView", "this build has no webview host for Windows"});
}

void backend_ejecutar(const App& app, AlEvento) { backend_terminar(app, 0); }

std::expected<Ventana, Error> backend_construir_ventana(const App&, AjustesVentana) {
  return std::unexpected(Error{"WebView", "this build has no webview host for Windows"});
}

void backend_terminar(const App&, int codigo) {
  std::fflush(nullptr);
  std::_Exit(codigo);
}

}  // namespace shell
