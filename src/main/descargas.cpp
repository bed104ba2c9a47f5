#include "src/main/descargas.h"

#include <cstdint>
#include <system_error>
#include <variant>
#include <vector>

#include "plataforma/sistema/abrir.h"
#include "plataforma/sistema/fatal.h"
#include "plataforma/sistema/error.h"

namespace fs = std::filesystem;

namespace {

const fs::path kNombrePorDefecto = "descarga";

std::unique_lock<std::mutex> tomar(std::mutex& cerrojo) {
  try {
    return std::unique_lock(cerrojo);
  } catch (const std::system_error& e) {
    sistema::fatal(std::string("cannot take the downloads lock: ") + e.what());
  }
}

// The last normal component, the way a path reads: trailing separators and "."
// say nothing, and a path that ends in ".." or at its root has no file name.
std::optional<fs::path> ultimo_componente(const fs::path& ruta) {
  std::vector<fs::path> partes(ruta.begin(), ruta.end());
  const std::size_t raices = (ruta.has_root_name() ? 1 : 0) + (ruta.has_root_directory() ? 1 : 0);
  while (partes.size() > raices && (partes.back().empty() || partes.back() == ".")) partes.pop_back();
  if (partes.size() <= raices || partes.back() == "..") return std::nullopt;
  return partes.back();
}

}  // namespace

fs::path nombre_descarga(const fs::path& propuesta) {
  auto nombre = ultimo_componente(propuesta);
  if (!nombre || nombre->empty() || !sistema::ruta_es_texto(*nombre)) return kNombrePorDefecto;
  return *nombre;
}

fs::path elegir_ruta(const fs::path& carpeta, const fs::path& propuesta,
                     const std::function<bool(const fs::path&)>& ocupada) {
  const fs::path nombre = nombre_descarga(propuesta);
  fs::path candidata = carpeta / nombre;
  if (!ocupada(candidata)) return candidata;

  // The extension follows the last dot, unless that dot is the name's first character.
  using Texto = fs::path::string_type;
  const Texto& texto = nombre.native();
  const auto punto = texto.rfind(fs::path::value_type('.'));
  const bool con_extension = punto != Texto::npos && punto != 0;
  const Texto raiz = con_extension ? texto.substr(0, punto) : texto;
  const Texto sufijo = con_extension ? texto.substr(punto) : Texto();
  for (std::uint64_t n = 1;; ++n) {
    const std::string numero = " (" + std::to_string(n) + ")";
    candidata = carpeta / (raiz + Texto(numero.begin(), numero.end()) + sufijo);
    if (!ocupada(candidata)) return candidata;
  }
}

bool ocupada_en_disco(const fs::path& ruta) {
  std::error_code error;
  if (fs::exists(fs::status(ruta, error))) return true;
  // A link that leads nowhere still holds the name: writing there would follow it.
  return fs::exists(fs::symlink_status(ruta, error));
}

bool atender_descarga(ContextoDescargas& contexto, shell::EventoDescarga& evento, const Revelar& revelar) {
  Pendientes& pendientes = *contexto.pendientes;

  if (auto* pedida = std::get_if<shell::DescargaPedida>(&evento)) {
    if (!contexto.descargas) return false;
    // Names given to downloads still in flight are taken too; two downloads must
    // never share one file.
    std::unordered_multiset<fs::path::string_type> en_curso;
    {
      auto bloqueo = tomar(pendientes.cerrojo);
      en_curso = pendientes.en_curso;
    }
    fs::path elegida = elegir_ruta(*contexto.descargas, pedida->destino, [&](const fs::path& candidata) {
      return en_curso.contains(candidata.native()) || ocupada_en_disco(candidata);
    });
    pedida->destino = elegida;
    {
      auto bloqueo = tomar(pendientes.cerrojo);
      pendientes.en_curso.insert(elegida.native());
      pendientes.rutas.insert_or_assign(pedida->direccion.serializacion(), std::move(elegida));
    }
    return true;
  }

  auto& terminada = std::get<shell::DescargaTerminada>(evento);
  std::optional<fs::path> recordada;
  {
    auto bloqueo = tomar(pendientes.cerrojo);
    if (auto nodo = pendientes.rutas.extract(terminada.direccion.serializacion())) recordada = std::move(nodo.mapped());
    // The name goes back: the one this download wrote to when the event says so.
    auto libre = pendientes.en_curso.end();
    if (terminada.ruta) libre = pendientes.en_curso.find(terminada.ruta->native());
    if (libre == pendientes.en_curso.end() && recordada) libre = pendientes.en_curso.find(recordada->native());
    if (libre != pendientes.en_curso.end()) pendientes.en_curso.erase(libre);
  }
  if (!terminada.exito) return true;
  const std::optional<fs::path>& ruta = terminada.ruta ? terminada.ruta : recordada;
  if (ruta) revelar(*ruta);
  return true;
}

bool al_descargar(ContextoDescargas& contexto, const shell::Ventana&, shell::EventoDescarga& evento) {
  return atender_descarga(contexto, evento, [](const fs::path& ruta) { (void)sistema::mostrar_en_carpeta(ruta); });
}
