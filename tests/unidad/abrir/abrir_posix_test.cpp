// A recording script registered in a private XDG environment as the default handler
// for mailto and https stands in for the user's mail program and browser.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/sistema/abrir.h"

namespace {

namespace fs = std::filesystem;

void escribir(const fs::path& ruta, const std::string& texto) {
  fs::create_directories(ruta.parent_path());
  std::ofstream(ruta) << texto;
}

class AbrirPosix : public ::testing::Test {
protected:
  void SetUp() override {
    char plantilla[] = "/tmp/zelto-abrir-XXXXXX";
    ASSERT_NE(mkdtemp(plantilla), nullptr);
    raiz_ = plantilla;
    registro_ = raiz_ / "abiertas.txt";
    const fs::path grabador = raiz_ / "grabar.sh";
    // One call a line, each argument between brackets.
    escribir(grabador, "#!/bin/sh\nlinea=\nfor a in \"$@\"; do linea=\"$linea[$a]\"; done\n"
                       "printf '%s\\n' \"$linea\" >> '" + registro_.string() + "'\n");
    fs::permissions(grabador, fs::perms::owner_all);
    escribir(raiz_ / "datos/applications/zelto-grabador.desktop",
             "[Desktop Entry]\nType=Application\nName=Grabador\nExec=" + grabador.string() +
                 " %u\nMimeType=x-scheme-handler/mailto;x-scheme-handler/https;\nNoDisplay=true\n");
    escribir(raiz_ / "config/mimeapps.list",
             "[Default Applications]\nx-scheme-handler/mailto=zelto-grabador.desktop\n"
             "x-scheme-handler/https=zelto-grabador.desktop\n");
    fs::create_directories(raiz_ / "vacio");
    // Before GIO's first look at the handlers, which it remembers for the process.
    setenv("XDG_DATA_HOME", (raiz_ / "datos").c_str(), 1);
    setenv("XDG_DATA_DIRS", (raiz_ / "vacio").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (raiz_ / "config").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (raiz_ / "vacio").c_str(), 1);
  }
  void TearDown() override { fs::remove_all(raiz_); }

  // The recorded line that holds `marca`, turning the main loop while it waits.
  std::optional<std::string> esperar(const std::string& marca) {
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::ifstream f(registro_);
      for (std::string l; std::getline(f, l);)
        if (l.find(marca) != std::string::npos) return l;
      g_usleep(50'000);
    } while (std::chrono::steady_clock::now() < fin);
    return std::nullopt;
  }

  fs::path raiz_;
  fs::path registro_;
};

// GIO starts the handler without a shell and with the address as one argument, so a
// quote or a space in it cannot add arguments: nothing is escaped here.
TEST_F(AbrirPosix, LaDireccionLlegaComoUnSoloArgumentoSinCambios) {
  const std::vector<std::string> direcciones = {
      "mailto:x1\" /a \"C:\\secret.txt",
      "mailto:x2 $(touch x) `id` ; | & > b",
      "https://example.com/x3?q=a b\"c#f",
  };
  for (const auto& d : direcciones) {
    auto r = sistema::abrir_con_sistema(d);
    EXPECT_TRUE(r) << d << ": " << r.error();
  }
  for (std::size_t i = 0; i < direcciones.size(); ++i) {
    const auto linea = esperar("x" + std::to_string(i + 1));
    ASSERT_TRUE(linea) << direcciones[i] << " never reached the handler";
    EXPECT_EQ(*linea, "[" + direcciones[i] + "]");
  }
  EXPECT_FALSE(fs::exists("x"));
}

}  // namespace
