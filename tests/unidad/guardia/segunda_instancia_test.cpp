// The second-copy callback brings "principal" forward: restore, then focus, and
// nothing else, whatever the window answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "plataforma/shell/interno.h"
#include "plataforma/shell/ventana.h"
#include "src/main/segunda_instancia.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class VentanaFalsa : public shell::ImplVentana {
public:
  VentanaFalsa(std::string etiqueta, bool fallar) : etiqueta_(std::move(etiqueta)), fallar_(fallar) {}
  const std::string& etiqueta() const override { return etiqueta_; }
  std::expected<void, std::string> evaluar(std::string) override { return anotar("evaluar"); }
  std::future<std::expected<std::string, std::string>> url_actual() override {
    anotar("url_actual");
    std::promise<std::expected<std::string, std::string>> p;
    p.set_value(std::string("zelto://localhost/index.html"));
    return p.get_future();
  }
  std::expected<void, std::string> navegar(const url::Url&) override { return anotar("navegar"); }
  std::expected<void, std::string> restaurar() override { return anotar("restaurar"); }
  std::expected<void, std::string> enfocar() override { return anotar("enfocar"); }

  std::vector<std::string> llamadas;

private:
  std::expected<void, std::string> anotar(const char* que) {
    llamadas.emplace_back(que);
    if (fallar_) return std::unexpected(std::string("the window is gone"));
    return {};
  }
  std::string etiqueta_;
  bool fallar_;
};

std::shared_ptr<VentanaFalsa> poner(const shell::App& app, const std::string& etiqueta, bool fallar = false) {
  auto v = std::make_shared<VentanaFalsa>(etiqueta, fallar);
  app.interno().ventanas.insert_or_assign(etiqueta, shell::Ventana(v));
  return v;
}

TEST(AlSegundaInstancia, RestauraYLuegoEnfocaLaPrincipal) {
  shell::App app;
  auto principal = poner(app, "principal");
  auto otra = poner(app, "otra");
  al_segunda_instancia(app, {"prog", "a"}, "/carpeta");
  EXPECT_THAT(principal->llamadas, ElementsAre("restaurar", "enfocar"));
  EXPECT_THAT(otra->llamadas, IsEmpty());
}

TEST(AlSegundaInstancia, UnFalloDeRestaurarNoImpideEnfocar) {
  shell::App app;
  auto principal = poner(app, "principal", /*fallar=*/true);
  al_segunda_instancia(app, {}, "");
  EXPECT_THAT(principal->llamadas, ElementsAre("restaurar", "enfocar"));
}

TEST(AlSegundaInstancia, SinPrincipalNoHaceNada) {
  shell::App app;
  auto otra = poner(app, "otra");
  al_segunda_instancia(app, {"prog"}, "/carpeta");
  EXPECT_THAT(otra->llamadas, IsEmpty());
}

}  // namespace
