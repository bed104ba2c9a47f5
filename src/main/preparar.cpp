/*
 * Sets up the app once the shell is ready: it picks the panel's port, builds the main window with
 * its navigation, new-window and download handlers, and then starts the supervisor thread that
 * launches the server and hands the window to it. The port is chosen before the window because the
 * navigation handler captures it to allow the loopback panel. The download context is moved into
 * its handler, which owns it from then on.
 */
#include "plataforma/sistema/fatal.h"
#include "plataforma/sistema/hilo.h"
#include "plataforma/sistema/red.h"
#include "src/main/descargas.h"
#include "src/main/navegacion.h"
#include "src/main/programa.h"
#include "src/supervisor/supervisor.h"

namespace {

constexpr std::uint16_t kPuertoPreferido = 8790;
constexpr std::size_t kPilaSupervisor = 2 * 1024 * 1024;

}  // namespace

std::uint16_t elegir_puerto() {
  // Each listener closes at the end of its scope, right after the question; its
  // errors are not wanted anywhere.
  if (auto escucha = sistema::abrir_escucha(kPuertoPreferido))
    return sistema::puerto_local(*escucha).value_or(kPuertoPreferido);
  // Port 0 lets the system assign any free port; if even that listener fails, 8790 is returned
  // untried.
  if (auto escucha = sistema::abrir_escucha(0)) return sistema::puerto_local(*escucha).value_or(kPuertoPreferido);
  return kPuertoPreferido;
}

std::expected<void, shell::Error> al_preparar(const shell::App& app) {
  const std::uint16_t puerto = elegir_puerto();

  auto carpeta = app.rutas().descargas();
  // When the shell knows no Downloads folder, the context holds none.
  ContextoDescargas descargas{
      .descargas = carpeta ? std::optional(*carpeta) : std::nullopt,
      .pendientes = std::make_shared<Pendientes>(),
  };

  auto ventana = shell::ConstructorVentana(app, "principal", "index.html")
                     .titulo("Zelto")
                     .tamano_interior(1440, 900)
                     .tamano_minimo(960, 640)
                     .centrada()
                     .color_fondo({3, 3, 9, 255})
                     .al_navegar([puerto](const url::Url& direccion) { return al_navegar(puerto, direccion); })
                     .al_pedir_ventana(al_pedir_ventana)
                     .al_descargar([descargas = std::move(descargas)](const shell::Ventana& vista,
                                                                      shell::EventoDescarga& evento) mutable {
                       return al_descargar(descargas, vista, evento);
                     })
                     .construir();
  // A window that fails to build fails the setup before any server is started.
  if (!ventana) return std::unexpected(ventana.error());

  ContextoSupervisor contexto{.app = app, .ventana = *ventana, .puerto = puerto};
  // The context is moved into the thread, which owns it until it ends.
  auto hilo = sistema::crear_hilo(kPilaSupervisor, std::nullopt, [contexto = std::move(contexto)]() mutable {
    supervisar_servidor(std::move(contexto));
  });
  if (!hilo) sistema::fatal("failed to spawn thread: " + hilo.error());
  sistema::soltar(std::move(*hilo));
  return {};
}
