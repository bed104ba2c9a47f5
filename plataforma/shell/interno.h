#pragma once
// What the shell keeps for one application, shared by the portable core and the
// backend of each system.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "plataforma/shell/app.h"
#include "plataforma/shell/ventana.h"

namespace shell {

struct Aplicacion {
  std::mutex cerrojo_estado;
  std::map<std::type_index, std::shared_ptr<void>> estado;
  Resolutor resolutor;

  std::vector<std::unique_ptr<Plugin>> plugins;
  AlPreparar al_preparar;
  std::optional<Contexto> contexto;

  std::mutex cerrojo_ventanas;
  std::map<std::string, Ventana> ventanas;

  std::shared_ptr<void> backend;
};

// Until a webview's first page has committed it shows no document of ours: a script
// asked for meanwhile would be lost, so it waits here and runs right after. Touched
// only on the UI thread.
class ScriptsPendientes {
public:
  // Whether `script` runs now; otherwise it is kept for the first commit.
  bool admitir(const std::string& etiqueta, const std::string& script);
  // The first page committed (or the first load ended without one): the scripts kept,
  // in order; from now on every script runs at once.
  std::vector<std::string> confirmar();
  void vaciar() { esperando_.clear(); }

private:
  bool confirmada_ = false;
  std::vector<std::string> esperando_;
};

// Hands an event to every plugin, then to the program's callback.
void entregar(const App& app, const AlEvento& al_evento, Evento evento);

// Writes one line to standard error when SHELL_TRAZA=1, for tests and diagnostics.
bool traza_activa();
void trazar(const std::string& linea);

// Each backend provides these.
std::expected<void, Error> backend_construir(const App& app);
[[noreturn]] void backend_ejecutar(const App& app, AlEvento al_evento);
std::expected<Ventana, Error> backend_construir_ventana(const App& app, AjustesVentana ajustes);
// Ends the process with `codigo` after the backend's own clean-up.
[[noreturn]] void backend_terminar(const App& app, int codigo);

}  // namespace shell
