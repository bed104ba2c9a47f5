#include "src/supervisor/entrega.h"

#include <future>
#include <thread>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/fatal.h"
#include "src/supervisor/esperar.h"
#include "src/supervisor/json.h"
#include "src/supervisor/rutas.h"

namespace {

// The window's current address, or nothing when it cannot be had.
std::optional<url::Url> direccion_actual(const shell::Ventana& ventana) {
  auto futuro = ventana.url_actual();
  try {
    auto texto = futuro.get();
    if (!texto) return std::nullopt;
    return url::analizar(*texto);
  } catch (const std::future_error&) {
    // The UI thread dropped the request: the loop is ending.
    return std::nullopt;
  }
}

}  // namespace

void informar_fallo(ContextoSupervisor& contexto, const std::string& texto) {
  std::string ruta_log;
  if (auto rutas = localizar_rutas(contexto.app))
    ruta_log = sistema::texto_ruta(anadir_nombre(anadir_nombre(rutas->datos, "logs"), "app-servidor.log"));
  const std::string detalle = "Detalles en " + ruta_log;
  (void)contexto.ventana.evaluar("mostrarError(" + literal_json(texto) + ", " + literal_json(detalle) + ")");
  // The exit path may be stopping it already; this thread has nothing to wait for.
  parar_servidor(contexto.app, ParadaEnCurso::NoEsperar);
}

void entregar_panel(ContextoSupervisor& contexto, Estado& estado, std::chrono::milliseconds respaldo) {
  if (auto listo = esperar_servidor(estado, contexto.puerto); !listo) return informar_fallo(contexto, listo.error());

  auto panel = url::analizar("http://127.0.0.1:" + std::to_string(contexto.puerto) + "/");
  if (!panel) sistema::fatal("the panel address does not parse");
  (void)contexto.ventana.evaluar("window.__zeltoDestino = " + literal_json(panel->serializacion()) +
                                 "; window.entrar && window.entrar()");
  const auto publicado = std::chrono::steady_clock::now();

  // If the splash page has not left for the panel by now (its script did not run),
  // the window is still on the shell's own scheme: send it there ourselves.
  std::this_thread::sleep_until(publicado + respaldo);
  auto actual = direccion_actual(contexto.ventana);
  if (!actual || actual->esquema() == "http") return;
  (void)contexto.ventana.navegar(*panel);
}
