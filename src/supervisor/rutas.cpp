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
    rutas.datos = anadir_nombre(*itinerantes, "Zelto");
  }
  rutas.codigo = anadir_nombre(*base, "codigo");
  return rutas;
}

std::filesystem::path anadir_nombre(const std::filesystem::path& carpeta, const std::filesystem::path& nombre) {
  // Both are separators on Windows; on POSIX both name the same '/'.
  constexpr auto kSeparador = std::filesystem::path::preferred_separator;
  auto texto = carpeta.native();
  if (!texto.empty() && texto.back() != kSeparador && texto.back() != '/') texto += kSeparador;
  return texto + nombre.native();
}
