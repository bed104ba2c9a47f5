#include "src/supervisor/rutas.h"

#include "plataforma/sistema/entorno.h"

std::expected<Rutas, std::string> localizar_rutas(const shell::App& app) {
  auto base = app.rutas().carpeta_recursos();
  if (!base) return std::unexpected(base.error());
  Rutas rutas;
  rutas.python = ruta_interprete(*base);
  // Taken exactly as given: no trimming, no making absolute; blanks only are a value.
  if (auto valor = sistema::leer_variable("ZELTO_DATOS"); valor && !valor->empty()) {
    rutas.datos = *valor;
  } else {
    auto itinerantes = app.rutas().datos_itinerantes();
    if (!itinerantes) return std::unexpected(itinerantes.error());
    rutas.datos = *itinerantes / "Zelto";
  }
  rutas.codigo = *base / "codigo";
  return rutas;
}
