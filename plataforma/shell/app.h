#pragma once
// The application handle, its state store keyed by type, its path resolver, plugins
// and the builder that makes it.
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "plataforma/shell/contexto.h"
#include "plataforma/shell/error.h"
#include "plataforma/shell/eventos.h"

namespace shell {

class Ventana;
struct Aplicacion;

// The folders the shell knows of; any thread may ask. Failures are "unknown path".
class Resolutor {
public:
  std::expected<std::filesystem::path, std::string> carpeta_recursos() const;  // the executable's folder
  std::expected<std::filesystem::path, std::string> datos_itinerantes() const;
  std::expected<std::filesystem::path, std::string> datos_locales() const;
  std::expected<std::filesystem::path, std::string> descargas() const;
};

// A copyable handle to the running application.
class App {
public:
  // An application with an empty store and the system's resolver, not yet built into
  // a shell: what tests use.
  App();
  explicit App(std::shared_ptr<Aplicacion> aplicacion) : a_(std::move(aplicacion)) {}

  // The stored value of type T. Asking for one that was never stored is an internal
  // failure that ends the process.
  template <class T>
  T& estado() const {
    return *static_cast<T*>(buscar_estado(typeid(T)));
  }

  template <class T>
  void gestionar(std::shared_ptr<T> valor) const {
    guardar_estado(typeid(T), std::static_pointer_cast<void>(std::move(valor)));
  }

  const Resolutor& rutas() const;

  // The window with that label, when it exists.
  std::optional<Ventana> ventana(const std::string& etiqueta) const;

  // Runs the loop; never returns: the loop ends the process.
  [[noreturn]] void ejecutar(std::function<void(const App&, Evento)> al_evento) const;

  Aplicacion& interno() const { return *a_; }

private:
  void* buscar_estado(std::type_index tipo) const;
  void guardar_estado(std::type_index tipo, std::shared_ptr<void> valor) const;
  std::shared_ptr<Aplicacion> a_;
};

// A plugin sees the shell's build and every run event before the program does.
class Plugin {
public:
  enum class Decision { Seguir, TerminarProceso };
  virtual ~Plugin() = default;
  // Called during the shell's build, after its own facilities are up. TerminarProceso
  // ends the process with exit code 0 once the shell has cleaned up.
  virtual Decision iniciar(const App& app) = 0;
  virtual void al_evento(const App& app, const Evento& evento) = 0;
};

using AlPreparar = std::function<std::expected<void, Error>(const App&)>;
using AlEvento = std::function<void(const App&, Evento)>;

class Constructor {
public:
  Constructor();
  Constructor(Constructor&&) noexcept;
  ~Constructor();

  Constructor& plugin(std::unique_ptr<Plugin> p);

  template <class T>
  Constructor& gestionar(std::shared_ptr<T> valor) {
    app_.gestionar(std::move(valor));
    return *this;
  }

  Constructor& al_preparar(AlPreparar paso);

  // Builds the shell from the context: its event loop, its facilities, then the
  // plugins. A plugin may end the process here.
  std::expected<App, Error> construir(Contexto contexto);

private:
  App app_;
};

}  // namespace shell
