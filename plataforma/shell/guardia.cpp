// The single-copy guard as a plugin: it decides while the shell is built, receives
// hand-overs while the loop runs and lets go of its named objects at the exit event,
// before the program sees that event.
#include "plataforma/shell/guardia.h"

#include <variant>

#include "plataforma/shell/interno.h"
#include "plataforma/sistema/guardia.h"
#include "plataforma/sistema/texto.h"

namespace shell {

// Example: folder "/home" and arguments {"a","b"} give "/home|a|b". With no arguments the result
// is "/home|", which leer_traspaso reads back as one empty argument.
std::string componer_traspaso(std::string_view carpeta, const std::vector<std::string>& argumentos) {
  std::string texto(carpeta);
  texto += '|';
  for (std::size_t i = 0; i < argumentos.size(); ++i) {
    if (i > 0) texto += '|';
    texto += argumentos[i];
  }
  return texto;
}

// Wrong marks and oversized data are refused before any copy. Cutting at the first zero drops the
// terminator the sender appends.
std::optional<Traspaso> leer_traspaso(std::uint64_t marca, std::string_view datos) {
  if (marca != sistema::kMarcaTraspaso || datos.size() > sistema::kLimiteTraspaso) return std::nullopt;
  if (auto cero = datos.find('\0'); cero != std::string_view::npos) datos = datos.substr(0, cero);
  std::string texto = sistema::reparar_utf8(datos);
  Traspaso t;
  auto barra = texto.find('|');
  if (barra == std::string::npos) {
    t.carpeta = std::move(texto);
    return t;
  }
  t.carpeta = texto.substr(0, barra);
  // Each further "|" ends one argument and the last piece runs to the end, so "dir|a||b" gives
  // "a", "" and "b".
  for (std::size_t inicio = barra + 1;;) {
    auto fin = texto.find('|', inicio);
    if (fin == std::string::npos) {
      t.argumentos.push_back(texto.substr(inicio));
      break;
    }
    t.argumentos.push_back(texto.substr(inicio, fin - inicio));
    inicio = fin + 1;
  }
  return t;
}

namespace {

void traza(const std::string& linea) {
  if (traza_activa()) trazar("guardia: " + linea);
}

std::string entre_parentesis(const std::string& detalle) { return detalle.empty() ? "" : " (" + detalle + ")"; }

class PluginGuardia final : public Plugin {
public:
  explicit PluginGuardia(AlSegundaInstancia al_segunda_instancia) : al_segunda_(std::move(al_segunda_instancia)) {}

  // Takes the guard under the configured identifier, or an empty one when there is no context. The
  // running and ordinary roles let the build go on. The hand-over role sends this process's
  // working folder and arguments, releases the guard and asks the shell to end the process.
  Decision iniciar(const App& app) override {
    const auto& contexto = app.interno().contexto;
    std::string identificador = contexto ? contexto->configuracion.identificador : std::string();
    sistema::Receptor receptor;
    // A copy of the handle and the callback: what the guard needs when a message comes.
    receptor.al_mensaje = [app, al_segunda = al_segunda_](std::uint64_t marca, std::string_view datos) {
      auto traspaso = leer_traspaso(marca, datos);
      if (!traspaso) {
        traza("mensaje ignorado, marca " + std::to_string(marca) + ", " + std::to_string(datos.size()) + " bytes");
        return;
      }
      // The arguments are the user's: only their number goes to the trace.
      traza("traspaso recibido, " + std::to_string(traspaso->argumentos.size()) + " argumentos");
      if (al_segunda) al_segunda(app, std::move(traspaso->argumentos), std::move(traspaso->carpeta));
    };
    receptor.al_descartar = [](const std::string& motivo) { traza("conexion descartada (" + motivo + ")"); };

    guardia_ = sistema::tomar_guardia(identificador, std::move(receptor));
    switch (guardia_.papel()) {
      case sistema::Papel::EnMarcha:
        traza("copia en marcha" + entre_parentesis(guardia_.detalle()));
        return Decision::Seguir;
      case sistema::Papel::Ordinaria:
        traza("copia ordinaria" + entre_parentesis(guardia_.detalle()));
        return Decision::Seguir;
      case sistema::Papel::Traspaso:
        break;
    }
    auto argumentos = sistema::argumentos_proceso();
    traza("traspaso a la copia en marcha, " + std::to_string(argumentos.size()) + " argumentos");
    guardia_.traspasar(componer_traspaso(sistema::carpeta_trabajo(), argumentos));
    traza("traspaso enviado");
    guardia_.soltar();
    return Decision::TerminarProceso;
  }

  void al_evento(const App&, const Evento& evento) override {
    // Releases only on the exit event, only for the running copy, and only once; soltada_ stops a
    // second Salida from releasing again.
    if (!std::holds_alternative<Salida>(evento) || soltada_ || guardia_.papel() != sistema::Papel::EnMarcha) return;
    soltada_ = true;
    guardia_.soltar();
    traza("soltada");
  }

private:
  AlSegundaInstancia al_segunda_;
  // Kept for the process's life so the running copy holds its named objects until exit.
  sistema::Guardia guardia_;
  bool soltada_ = false;
};

}  // namespace

std::unique_ptr<Plugin> guardia_instancia(AlSegundaInstancia al_segunda_instancia) {
  return std::make_unique<PluginGuardia>(std::move(al_segunda_instancia));
}

}  // namespace shell
