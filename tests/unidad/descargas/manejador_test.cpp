// The download handler: where a requested download goes, what it remembers, and
// what a finished one shows.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/main/descargas.h"
#include "tests/unidad/descargas/carpeta_temporal.h"

namespace fs = std::filesystem;

namespace {

url::Url direccion(const char* texto) { return *url::analizar(texto); }

class Descargas : public ::testing::Test {
protected:
  CarpetaTemporal tmp;
  fs::path carpeta = tmp.ruta() / "Descargas";
  ContextoDescargas contexto{carpeta, std::make_shared<Pendientes>()};
  std::vector<fs::path> mostradas;

  void SetUp() override { fs::create_directory(carpeta); }

  // The destination the handler leaves, or nothing when it refuses.
  std::optional<fs::path> pedir(const char* texto, fs::path propuesta) {
    shell::EventoDescarga evento = shell::DescargaPedida{direccion(texto), propuesta};
    if (!atender(evento)) return std::nullopt;
    return propuesta;
  }
  void terminar(const char* texto, std::optional<fs::path> ruta, bool exito) {
    shell::EventoDescarga evento = shell::DescargaTerminada{direccion(texto), std::move(ruta), exito};
    atender(evento);
  }
  bool atender(shell::EventoDescarga& evento) {
    return atender_descarga(contexto, evento, [this](const fs::path& r) { mostradas.push_back(r); });
  }
  std::size_t pendientes() {
    std::lock_guard bloqueo(contexto.pendientes->cerrojo);
    return contexto.pendientes->rutas.size();
  }
  static void escribir(const fs::path& ruta, const char* texto) { std::ofstream(ruta, std::ios::binary) << texto; }
};

TEST_F(Descargas, SinCarpetaDeDescargasSeRechazaSinTocarNada) {
  contexto.descargas.reset();
  fs::path propuesta = "/otra/informe.pdf";
  shell::EventoDescarga evento = shell::DescargaPedida{direccion("http://127.0.0.1:8790/a"), propuesta};
  EXPECT_FALSE(atender(evento));
  EXPECT_EQ(propuesta, "/otra/informe.pdf");
  EXPECT_EQ(pendientes(), 0u);
  EXPECT_TRUE(fs::is_empty(carpeta));
}

TEST_F(Descargas, LaCarpetaPropuestaSeIgnoraYNadaSeSobrescribe) {
  const fs::path otra = tmp.ruta() / "otra";
  fs::create_directory(otra);
  EXPECT_EQ(pedir("http://127.0.0.1:8790/a", otra / "informe.pdf"), carpeta / "informe.pdf");
  escribir(carpeta / "viejo.txt", "viejo");
  EXPECT_EQ(pedir("http://127.0.0.1:8790/b", otra / "viejo.txt"), carpeta / "viejo (1).txt");
  EXPECT_EQ(pedir("http://127.0.0.1:8790/c", fs::path()), carpeta / "descarga");
  EXPECT_TRUE(fs::is_empty(otra));
}

TEST_F(Descargas, DosEnCursoConElMismoNombreNoCompartenArchivo) {
  // Neither has written its file yet; the second must not take the first one's name.
  auto a = pedir("http://127.0.0.1:8790/uno", "informe.pdf");
  auto b = pedir("http://127.0.0.1:8790/dos", "informe.pdf");
  EXPECT_EQ(a, carpeta / "informe.pdf");
  EXPECT_EQ(b, carpeta / "informe (1).pdf");
  EXPECT_EQ(pendientes(), 2u);
  // Once the first has finished, its name is free for what the disk says.
  terminar("http://127.0.0.1:8790/uno", std::nullopt, false);
  EXPECT_EQ(pedir("http://127.0.0.1:8790/tres", "informe.pdf"), carpeta / "informe.pdf");
}

// Windows takes these four names for one file (no case, no trailing dots or spaces);
// each download in flight must still get a file of its own.
TEST_F(Descargas, NombresQueElSistemaDeArchivosConfundeNoSeDanDosVeces) {
  const std::vector<fs::path> propuestos = {"nuevo.pdf", "NUEVO.PDF", "nuevo.pdf.", "nuevo.pdf "};
  std::vector<fs::path> elegidas;
  for (std::size_t i = 0; i < propuestos.size(); ++i) {
    auto r = pedir(("http://127.0.0.1:8790/" + std::to_string(i)).c_str(), propuestos[i]);
    ASSERT_TRUE(r);
    elegidas.push_back(*r);
  }
  // Only now do the files appear, as the webview writes them.
  for (std::size_t i = 0; i < elegidas.size(); ++i) escribir(elegidas[i], std::to_string(i).c_str());
  for (std::size_t i = 0; i < elegidas.size(); ++i) {
    std::ifstream f(elegidas[i], std::ios::binary);
    std::string contenido((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(contenido, std::to_string(i)) << elegidas[i] << " was overwritten";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 4);
  // A finish gives its name back under whichever spelling the event carries.
  for (std::size_t i = 0; i < elegidas.size(); ++i)
    terminar(("http://127.0.0.1:8790/" + std::to_string(i)).c_str(), elegidas[i], false);
  EXPECT_TRUE(contexto.pendientes->en_curso.empty());
}

// A name longer than the file system allows is cut to fit, counter included, and the
// file can then be written.
TEST_F(Descargas, UnNombreDemasiadoLargoSeAcortaHastaCaber) {
  const fs::path largo = std::string(300, 'a') + ".pdf";
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    auto r = pedir(("http://127.0.0.1:8790/largo" + std::to_string(i)).c_str(), tmp.ruta() / largo);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parent_path(), carpeta);
    EXPECT_EQ(r->extension(), ".pdf");
    EXPECT_LE(r->filename().native().size(), largo_maximo_nombre(carpeta));
    if (i > 0) {
      EXPECT_TRUE(r->filename().native().ends_with(fs::path(" (" + std::to_string(i) + ").pdf").native())) << *r;
    }
    escribir(*r, "x");
    EXPECT_TRUE(fs::is_regular_file(*r)) << *r;
    terminar(("http://127.0.0.1:8790/largo" + std::to_string(i)).c_str(), *r, true);
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(carpeta), fs::directory_iterator()), 3);
}

TEST_F(Descargas, LaMismaDireccionDosVecesCompartenUnaEntrada) {
  const char* d = "http://127.0.0.1:8790/informe";
  auto a = pedir(d, "informe.pdf");
  auto b = pedir(d, "informe.pdf");
  EXPECT_EQ(a, carpeta / "informe.pdf");
  EXPECT_EQ(b, carpeta / "informe (1).pdf");
  ASSERT_EQ(pendientes(), 1u);
  EXPECT_EQ(contexto.pendientes->rutas.at(d), *b);

  // The first finish takes the one entry; the second finds none and uses its own path.
  terminar(d, std::nullopt, true);
  EXPECT_EQ(pendientes(), 0u);
  terminar(d, *a, true);
  terminar(d, std::nullopt, true);
  EXPECT_EQ(mostradas, (std::vector<fs::path>{*b, *a}));
}

TEST_F(Descargas, UnaEntradaReemplazadaSigueGuardandoSuNombre) {
  // None of these files exists yet, as when the webview has not created them.
  const char* d = "http://127.0.0.1:8790/informe";
  EXPECT_EQ(pedir(d, "informe.pdf"), carpeta / "informe.pdf");
  EXPECT_EQ(pedir(d, "informe.pdf"), carpeta / "informe (1).pdf");
  EXPECT_EQ(pedir("http://127.0.0.1:8790/otro", "informe.pdf"), carpeta / "informe (2).pdf");
  // The first finish takes the entry that named "informe (1).pdf", yet that
  // download is still running and keeps its name.
  terminar(d, carpeta / "informe.pdf", false);
  EXPECT_EQ(pedir("http://127.0.0.1:8790/cuarto", "informe.pdf"), carpeta / "informe.pdf");
  EXPECT_EQ(pedir("http://127.0.0.1:8790/quinto", "informe.pdf"), carpeta / "informe (3).pdf");
  terminar(d, carpeta / "informe (1).pdf", false);
  EXPECT_EQ(pedir("http://127.0.0.1:8790/sexto", "informe.pdf"), carpeta / "informe (1).pdf");
}

TEST_F(Descargas, ElFinSinRutaMuestraLaRecordada) {
  auto a = pedir("http://127.0.0.1:8790/x?y=1", "informe.pdf");
  terminar("http://127.0.0.1:8790/x?y=1", std::nullopt, true);
  EXPECT_EQ(mostradas, std::vector<fs::path>{*a});
  EXPECT_EQ(pendientes(), 0u);
}

TEST_F(Descargas, ElFinConRutaMuestraLaDelEvento) {
  pedir("http://127.0.0.1:8790/a", "informe.pdf");
  terminar("http://127.0.0.1:8790/a", carpeta / "otro.pdf", true);
  EXPECT_EQ(mostradas, std::vector<fs::path>{carpeta / "otro.pdf"});
}

TEST_F(Descargas, UnaDescargaFallidaNoMuestraNadaYNoDejaEntrada) {
  pedir("http://127.0.0.1:8790/a", "informe.pdf");
  terminar("http://127.0.0.1:8790/a", carpeta / "informe.pdf", false);
  EXPECT_TRUE(mostradas.empty());
  EXPECT_EQ(pendientes(), 0u);
}

TEST_F(Descargas, LaClaveEsLaSerializacionDeLaDireccion) {
  // Two spellings of one address meet in one entry.
  pedir("HTTP://127.0.0.1:8790/a/../b", "informe.pdf");
  terminar("http://127.0.0.1:8790/b", std::nullopt, true);
  EXPECT_EQ(mostradas, std::vector<fs::path>{carpeta / "informe.pdf"});
  EXPECT_EQ(pendientes(), 0u);
}

TEST_F(Descargas, UnaCarpetaDeDescargasQueNoExisteNoSeComprueba) {
  contexto.descargas = tmp.ruta() / "no-existe";
  EXPECT_EQ(pedir("http://127.0.0.1:8790/a", "informe.pdf"), tmp.ruta() / "no-existe" / "informe.pdf");
  EXPECT_FALSE(fs::exists(tmp.ruta() / "no-existe"));
}

TEST_F(Descargas, SinEventoDeFinLaEntradaSeVaConElContexto) {
  pedir("http://127.0.0.1:8790/a", "informe.pdf");
  std::weak_ptr<Pendientes> debil = contexto.pendientes;
  { ContextoDescargas movido = std::move(contexto); }
  EXPECT_TRUE(debil.expired());
}

}  // namespace
