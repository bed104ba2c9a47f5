// The portable half of the shell: state store, resolver, builders, event delivery.
#include <cstdio>
#include <cstdlib>

#include "plataforma/shell/interno.h"
#include "plataforma/sistema/carpetas.h"
#include "plataforma/sistema/fatal.h"

namespace shell {

// Canonicalises the executable's path where it can, keeping the raw path on error, and returns its
// folder. Errors from ruta_ejecutable pass through unchanged; a path with no parent gives "unknown
// path".
std::expected<std::filesystem::path, std::string> Resolutor::carpeta_recursos() const {
  auto exe = sistema::ruta_ejecutable();
  if (!exe) return exe;
  std::error_code e;
  auto canonica = std::filesystem::weakly_canonical(*exe, e);
  std::filesystem::path ruta = e ? *exe : canonica;
  if (!ruta.has_parent_path()) return std::unexpected(std::string("unknown path"));
  return ruta.parent_path();
}
std::expected<std::filesystem::path, std::string> Resolutor::datos_itinerantes() const {
  return sistema::carpeta_datos_itinerantes();
}
std::expected<std::filesystem::path, std::string> Resolutor::datos_locales() const {
  return sistema::carpeta_datos_locales();
}
std::expected<std::filesystem::path, std::string> Resolutor::descargas() const {
  return sistema::carpeta_descargas();
}

App::App() : a_(std::make_shared<Aplicacion>()) {}

// Looked up under the store lock. A type never stored goes to sistema::fatal with its
// implementation name. The returned pointer is kept alive by the shared_ptr held in the map.
void* App::buscar_estado(std::type_index tipo) const {
  std::lock_guard bloqueo(a_->cerrojo_estado);
  auto it = a_->estado.find(tipo);
  if (it == a_->estado.end()) sistema::fatal(std::string("state not managed: ") + tipo.name());
  return it->second.get();
}

// emplace does not overwrite, so a second value for the same type is discarded.
void App::guardar_estado(std::type_index tipo, std::shared_ptr<void> valor) const {
  std::lock_guard bloqueo(a_->cerrojo_estado);
  // Like a type-keyed store: the first value of a type stays.
  a_->estado.emplace(tipo, std::move(valor));
}

const Resolutor& App::rutas() const { return a_->resolutor; }

// Returns a copy taken under the window lock.
std::optional<Ventana> App::ventana(const std::string& etiqueta) const {
  std::lock_guard bloqueo(a_->cerrojo_ventanas);
  auto it = a_->ventanas.find(etiqueta);
  if (it == a_->ventanas.end()) return std::nullopt;
  return it->second;
}

void App::ejecutar(std::function<void(const App&, Evento)> al_evento) const {
  backend_ejecutar(*this, std::move(al_evento));
}

Constructor::Constructor() = default;
Constructor::Constructor(Constructor&&) noexcept = default;
Constructor::~Constructor() = default;

Constructor& Constructor::plugin(std::unique_ptr<Plugin> p) {
  app_.interno().plugins.push_back(std::move(p));
  return *this;
}

Constructor& Constructor::al_preparar(AlPreparar paso) {
  app_.interno().al_preparar = std::move(paso);
  return *this;
}

// The context is stored first so the backend and the plugins can read it. A backend failure
// returns before any plugin starts. Plugins start in registration order; the first one that
// returns TerminarProceso ends the process with 0, and later ones never start.
std::expected<App, Error> Constructor::construir(Contexto contexto) {
  app_.interno().contexto = std::move(contexto);
  if (auto r = backend_construir(app_); !r) return std::unexpected(r.error());
  // Plugins come after the shell's own facilities.
  for (auto& p : app_.interno().plugins) {
    if (p->iniciar(app_) == Plugin::Decision::TerminarProceso) backend_terminar(app_, 0);
  }
  return app_;
}

// Plugins get the event by reference, in registration order, and the program's callback then gets
// it moved. SalidaPedida shares its flag through a shared_ptr, so an impedir from any of them is
// seen by all.
void entregar(const App& app, const AlEvento& al_evento, Evento evento) {
  // Loop turns are too frequent to be worth a line each.
  bool turno = std::holds_alternative<Reanudado>(evento) || std::holds_alternative<EventosPrincipalesVaciados>(evento);
  if (traza_activa() && !turno) trazar(std::string("evento ") + nombre_evento(evento));
  for (auto& p : app.interno().plugins) p->al_evento(app, evento);
  if (al_evento) al_evento(app, std::move(evento));
}

// Until confirmar runs, every script is queued and false is returned; afterwards the answer is
// always true.
bool ScriptsPendientes::admitir(const std::string& etiqueta, const std::string& script) {
  if (confirmada_) return true;
  if (traza_activa()) trazar("evaluar-pendiente " + etiqueta);
  esperando_.push_back(script);
  return false;
}

// Only the first call returns the queue; later calls return empty, so no queued script is handed
// out twice.
std::vector<std::string> ScriptsPendientes::confirmar() {
  if (confirmada_) return {};
  confirmada_ = true;
  return std::move(esperando_);
}

bool traza_activa() {
  // The environment is read once; the value must be exactly "1", and later changes are ignored.
  static const bool activa = [] {
    const char* v = std::getenv("SHELL_TRAZA");
    return v != nullptr && std::string(v) == "1";
  }();
  return activa;
}

// The whole line goes out in one write, followed by a flush.
void trazar(const std::string& linea) {
  std::string salida = "[shell] " + linea + "\n";
  std::fwrite(salida.data(), 1, salida.size(), stderr);
  std::fflush(stderr);
}

// Indexed by the variant's index, so the order must match Evento's alternatives: Salida (0) is
// "exit" and EventoMenu (7) is "menu".
const char* nombre_evento(const Evento& evento) {
  static const char* const nombres[] = {"exit",  "exit-requested", "window",           "webview",
                                        "ready", "resumed",        "main-events-cleared", "menu"};
  return nombres[evento.index()];
}

ConstructorVentana::ConstructorVentana(const App& app, std::string etiqueta, std::string pagina) : app_(app) {
  ajustes_.etiqueta = std::move(etiqueta);
  ajustes_.pagina = std::move(pagina);
}
ConstructorVentana& ConstructorVentana::titulo(std::string t) {
  ajustes_.titulo = std::move(t);
  return *this;
}
ConstructorVentana& ConstructorVentana::tamano_interior(double ancho, double alto) {
  ajustes_.tamano_interior = {ancho, alto};
  return *this;
}
ConstructorVentana& ConstructorVentana::tamano_minimo(double ancho, double alto) {
  ajustes_.tamano_minimo = {ancho, alto};
  return *this;
}
ConstructorVentana& ConstructorVentana::centrada() {
  ajustes_.centrada = true;
  return *this;
}
ConstructorVentana& ConstructorVentana::color_fondo(Color c) {
  ajustes_.fondo = c;
  return *this;
}
ConstructorVentana& ConstructorVentana::al_navegar(AlNavegar f) {
  ajustes_.al_navegar = std::move(f);
  return *this;
}
ConstructorVentana& ConstructorVentana::al_pedir_ventana(AlPedirVentana f) {
  ajustes_.al_pedir_ventana = std::move(f);
  return *this;
}
ConstructorVentana& ConstructorVentana::al_descargar(AlDescargar f) {
  // Unlike the other callbacks, this one is held through a shared_ptr.
  ajustes_.al_descargar = std::make_shared<AlDescargar>(std::move(f));
  return *this;
}

// The settings are moved into the backend, so this builder's settings are moved-from afterwards.
// On success the window is recorded under its label, replacing any earlier window with that label.
std::expected<Ventana, Error> ConstructorVentana::construir() {
  auto ventana = backend_construir_ventana(app_, std::move(ajustes_));
  if (!ventana) return ventana;
  std::lock_guard bloqueo(app_.interno().cerrojo_ventanas);
  app_.interno().ventanas.insert_or_assign(ventana->etiqueta(), *ventana);
  return ventana;
}

// Cuts "+build" first, then "-pre" at the first "-" of what remains, then reads three numbers.
// Example: "1.20.3-rc.1+b-5" gives metadatos "b-5", previa "rc.1" and numbers 1, 20, 3. An empty
// suffix after "+" or "-" is refused.
std::optional<VersionSemantica> analizar_version(std::string_view texto) {
  VersionSemantica v;
  auto mas = texto.find('+');
  if (mas != std::string_view::npos) {
    v.metadatos = std::string(texto.substr(mas + 1));
    if (v.metadatos.empty()) return std::nullopt;
    texto = texto.substr(0, mas);
  }
  auto guion = texto.find('-');
  if (guion != std::string_view::npos) {
    v.previa = std::string(texto.substr(guion + 1));
    if (v.previa.empty()) return std::nullopt;
    texto = texto.substr(0, guion);
  }
  std::uint64_t* partes[] = {&v.mayor, &v.menor, &v.parche};
  for (int i = 0; i < 3; ++i) {
    auto punto = i < 2 ? texto.find('.') : texto.size();
    if (punto == std::string_view::npos) return std::nullopt;
    auto cifras = texto.substr(0, punto);
    // No empty numbers and no leading zeros.
    if (cifras.empty() || (cifras.size() > 1 && cifras[0] == '0')) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : cifras) {
      if (c < '0' || c > '9') return std::nullopt;
      // Refuses before multiplying whenever n × 10 + 9 could pass 64 bits.
      if (n > (UINT64_MAX - 9) / 10) return std::nullopt;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    *partes[i] = n;
    texto = i < 2 ? texto.substr(punto + 1) : std::string_view();
  }
  return v;
}

}  // namespace shell
