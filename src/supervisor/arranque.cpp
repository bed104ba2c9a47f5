#include "src/supervisor/arranque.h"

#include "plataforma/sistema/archivo.h"
#include "plataforma/sistema/entorno.h"
#include "plataforma/sistema/error.h"
#include "plataforma/sistema/proceso.h"

std::expected<void, std::string> arrancar_servidor(Estado& estado, const Rutas& rutas, std::uint16_t puerto) {
  if (!sistema::comprobar_atributos(rutas.python))
    return std::unexpected("No encuentro el Python de la app en " + sistema::texto_ruta(rutas.python));

  const std::filesystem::path logs = anadir_nombre(rutas.datos, "logs");
  if (auto r = sistema::crear_carpetas(logs); !r)
    return std::unexpected("No puedo crear " + sistema::texto_ruta(logs) + ": " + r.error());

  auto log = sistema::abrir_para_anadir(anadir_nombre(logs, "app-servidor.log"));
  if (!log) return std::unexpected(log.error());

  sistema::Orden orden{
      .programa = rutas.python,
      .argumentos = {"-m", "zelto.web.servidor", "--puerto", std::to_string(puerto), "--con-app"},
      .carpeta = rutas.codigo,
      .entorno = {.fijar = {{"ZELTO_DATOS", rutas.datos.native()},
                            {"PYTHONUNBUFFERED", sistema::nativo("1")},
                            {"PYTHONDONTWRITEBYTECODE", sistema::nativo("1")}},
                  // The interpreter finds its own library and no module folders of the user's.
                  .quitar = {"PYTHONHOME", "PYTHONPATH"}},
      .entrada = {},
      .salida = {},
      .error = {},
  };
  auto tuberia = sistema::crear_tuberia();
  if (!tuberia) return std::unexpected(tuberia.error());
  auto copia = sistema::duplicar(*log);
  if (!copia) return std::unexpected(copia.error());
  orden.entrada = std::move(tuberia->lectura);
  orden.salida = std::move(*copia);
  orden.error = std::move(*log);

  // Our handles to the log and to the pipe's read end are closed by now, started or
  // not: the child holds its own copies.
  auto hijo = sistema::lanzar(std::move(orden));
  if (!hijo) return std::unexpected("No se pudo lanzar Python: " + hijo.error());

  Servidor servidor{.hijo = std::move(*hijo), .entrada = std::move(tuberia->escritura)};
  std::lock_guard bloqueo(estado.cerrojo);
  // One held already is let go, not stopped.
  estado.servidor = std::move(servidor);
  return {};
}
