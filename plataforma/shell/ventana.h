#pragma once
// Windows with their webview, the window builder and the handlers the program attaches.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "plataforma/shell/app.h"
#include "plataforma/shell/error.h"
#include "plataforma/url/url.h"

namespace shell {

// What each backend does for a window. Operations asked from any thread are carried
// out on the UI thread; once the window is gone they are dropped.
class ImplVentana {
public:
  virtual ~ImplVentana() = default;
  virtual const std::string& etiqueta() const = 0;
  // Posted; not waited for.
  virtual std::expected<void, std::string> evaluar(std::string script) = 0;
  // The webview's current address as text, answered by the UI thread.
  virtual std::future<std::expected<std::string, std::string>> url_actual() = 0;
  virtual std::expected<void, std::string> navegar(const url::Url& destino) = 0;
  // On the UI thread these act at once.
  virtual std::expected<void, std::string> restaurar() = 0;
  virtual std::expected<void, std::string> enfocar() = 0;
};

// A window together with its webview; a copyable handle.
class Ventana {
public:
  explicit Ventana(std::shared_ptr<ImplVentana> impl) : impl_(std::move(impl)) {}
  const std::string& etiqueta() const { return impl_->etiqueta(); }
  std::expected<void, std::string> evaluar(std::string script) const { return impl_->evaluar(std::move(script)); }
  std::future<std::expected<std::string, std::string>> url_actual() const { return impl_->url_actual(); }
  std::expected<void, std::string> navegar(const url::Url& destino) const { return impl_->navegar(destino); }
  std::expected<void, std::string> restaurar() const { return impl_->restaurar(); }
  std::expected<void, std::string> enfocar() const { return impl_->enfocar(); }
  ImplVentana& impl() const { return *impl_; }

private:
  std::shared_ptr<ImplVentana> impl_;
};

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// The webview runtime's description of a requested window; nothing here reads it.
struct CaracteristicasVentana {
  std::optional<int> ancho, alto;
};

enum class RespuestaVentana { Denegar };

struct DescargaPedida {
  url::Url direccion;
  std::filesystem::path& destino;  // the proposed destination; the handler may replace it
};

struct DescargaTerminada {
  url::Url direccion;
  std::optional<std::filesystem::path> ruta;
  bool exito = false;
};

using EventoDescarga = std::variant<DescargaPedida, DescargaTerminada>;

using AlNavegar = std::function<bool(const url::Url&)>;
using AlPedirVentana = std::function<RespuestaVentana(const url::Url&, CaracteristicasVentana)>;
using AlDescargar = std::function<bool(const Ventana&, EventoDescarga&)>;

struct AjustesVentana {
  std::string etiqueta;
  std::string pagina;  // an embedded page, served under the shell's own scheme
  std::string titulo;
  std::optional<std::pair<double, double>> tamano_interior;
  std::optional<std::pair<double, double>> tamano_minimo;
  bool centrada = false;
  std::optional<Color> fondo;
  AlNavegar al_navegar;
  AlPedirVentana al_pedir_ventana;
  std::shared_ptr<AlDescargar> al_descargar;
};

class ConstructorVentana {
public:
  ConstructorVentana(const App& app, std::string etiqueta, std::string pagina);
  ConstructorVentana& titulo(std::string t);
  ConstructorVentana& tamano_interior(double ancho, double alto);
  ConstructorVentana& tamano_minimo(double ancho, double alto);
  ConstructorVentana& centrada();
  ConstructorVentana& color_fondo(Color c);
  ConstructorVentana& al_navegar(AlNavegar f);
  ConstructorVentana& al_pedir_ventana(AlPedirVentana f);
  ConstructorVentana& al_descargar(AlDescargar f);
  // Builds the window and its webview on the UI thread.
  std::expected<Ventana, Error> construir();

private:
  App app_;
  AjustesVentana ajustes_;
};

}  // namespace shell
