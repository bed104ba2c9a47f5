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

using Texto = fs::path::string_type;

// `texto` cut to at most `n` units, never inside a UTF-8 or UTF-16 sequence.
Texto cortar(const Texto& texto, std::size_t n) {
  if (texto.size() <= n) return texto;
  if constexpr (sizeof(fs::path::value_type) == 1) {
    while (n > 0 && (static_cast<unsigned char>(texto[n]) & 0xC0) == 0x80) --n;
  } else if (n > 0) {
    // A high surrogate is never left without the low one that follows it.
    const auto anterior = static_cast<std::uint32_t>(texto[n - 1]);
    if (anterior >= 0xD800 && anterior <= 0xDBFF) --n;
  }
  return texto.substr(0, n);
}

// stem + mark + suffix within `largo` units: the stem gives way; an extension that
// leaves no room for it goes too. A mark that alone does not fit is left as it is.
Texto ajustar(const Texto& raiz, const Texto& marca, const Texto& sufijo, std::size_t largo) {
  if (raiz.size() + marca.size() + sufijo.size() <= largo || largo <= marca.size()) return raiz + marca + sufijo;
  if (marca.size() + sufijo.size() < largo) return cortar(raiz, largo - marca.size() - sufijo.size()) + marca + sufijo;
  return cortar(raiz + sufijo, largo - marca.size()) + marca;
}

}  // namespace

fs::path nombre_descarga(const fs::path& propuesta) {
  auto nombre = ultimo_componente(propuesta);
  if (!nombre || nombre->empty() || !sistema::ruta_es_texto(*nombre)) return kNombrePorDefecto;
  return *nombre;
}

fs::path elegir_ruta(const fs::path& carpeta, const fs::path& propuesta,
                     const std::function<bool(const fs::path&)>& ocupada, std::size_t largo_maximo) {
  const fs::path nombre = nombre_descarga(propuesta);

  // The extension follows the last dot, unless that dot is the name's first character.
  const Texto& texto = nombre.native();
  const auto punto = texto.rfind(fs::path::value_type('.'));
  const bool con_extension = punto != Texto::npos && punto != 0;
  const Texto raiz = con_extension ? texto.substr(0, punto) : texto;
  const Texto sufijo = con_extension ? texto.substr(punto) : Texto();

  fs::path candidata = carpeta / ajustar(raiz, Texto(), sufijo, largo_maximo);
  if (!ocupada(candidata)) return candidata;
  for (std::uint64_t n = 1;; ++n) {
    const std::string numero = " (" + std::to_string(n) + ")";
    candidata = carpeta / ajustar(raiz, Texto(numero.begin(), numero.end()), sufijo, largo_maximo);
    if (!ocupada(candidata)) return candidata;
  }
}

fs::path elegir_ruta(const fs::path& carpeta, const fs::path& propuesta,
                     const std::function<bool(const fs::path&)>& ocupada) {
  return elegir_ruta(carpeta, propuesta, ocupada, largo_maximo_nombre(carpeta));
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
    // Names given to downloads still in flight are taken too, compared as the file
    // system compares them; two downloads must never share one file.
    std::unordered_multiset<fs::path::string_type> en_curso;
    {
      auto bloqueo = tomar(pendientes.cerrojo);
      en_curso = pendientes.en_curso;
    }
    fs::path elegida = elegir_ruta(*contexto.descargas, pedida->destino, [&](const fs::path& candidata) {
      return en_curso.contains(clave_en_disco(candidata)) || ocupada_en_disco(candidata);
    });
    pedida->destino = elegida;
    {
      auto bloqueo = tomar(pendientes.cerrojo);
      pendientes.en_curso.insert(clave_en_disco(elegida));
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
    if (terminada.ruta) libre = pendientes.en_curso.find(clave_en_disco(*terminada.ruta));
    if (libre == pendientes.en_curso.end() && recordada) libre = pendientes.en_curso.find(clave_en_disco(*recordada));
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
