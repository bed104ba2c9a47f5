// Which name a download gets in the Downloads folder.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "plataforma/sistema/error.h"
#include "src/main/descargas.h"
#include "tests/unidad/descargas/carpeta_temporal.h"

namespace fs = std::filesystem;

namespace {

// Any file counts as taken; its content does not matter.
void crear_archivo(const fs::path& ruta) { std::ofstream(ruta) << "x"; }

// One naming case: the proposed name, the names already taken in the folder, and the name expected
// back.
struct Caso {
  const char* propuesto;
  std::set<std::string> presentes;
  const char* esperado;
};

TEST(NombreDescarga, PrimerNombreLibre) {
  // The counter goes before the last extension, so datos.tar.gz becomes datos.tar (1).gz. The name
  // ..env splits into stem . and extension .env, giving . (1).env. An empty proposal falls back to
  // descarga.
  const Caso casos[] = {
      {"informe.pdf", {}, "informe.pdf"},
      {"informe.pdf", {"informe.pdf"}, "informe (1).pdf"},
      {"informe.pdf", {"informe.pdf", "informe (1).pdf"}, "informe (2).pdf"},
      // A gap is filled: the search takes the first free number.
      {"informe.pdf", {"informe.pdf", "informe (2).pdf"}, "informe (1).pdf"},
      {"datos.tar.gz", {"datos.tar.gz"}, "datos.tar (1).gz"},
      {"LEEME", {"LEEME"}, "LEEME (1)"},
      {".env", {".env"}, ".env (1)"},
      {"..env", {"..env"}, ". (1).env"},
      {"final.", {"final."}, "final (1)."},
      {"con espacio.txt", {"con espacio.txt"}, "con espacio (1).txt"},
      {"", {}, "descarga"},
      {"", {"descarga"}, "descarga (1)"},
      {"", {"descarga", "descarga (1)"}, "descarga (2)"},
  };
  // The folder is never created. The callback answers from presentes and must only be asked about
  // candidates directly inside carpeta.
  const fs::path carpeta = fs::path("descargas");
  for (const auto& c : casos) {
    // Each non-empty proposal is placed under an unrelated folder, so the chosen path shows that
    // only its file name is kept.
    const fs::path propuesta = *c.propuesto ? fs::path("otra") / "carpeta" / c.propuesto : fs::path();
    fs::path elegida = elegir_ruta(carpeta, propuesta, [&](const fs::path& candidata) {
      EXPECT_EQ(candidata.parent_path(), carpeta);
      return c.presentes.contains(candidata.filename().string());
    });
    EXPECT_EQ(elegida, carpeta / c.esperado) << c.propuesto;
  }
}

// Cut to `largo` units: the stem gives way, the extension and the counter stay, and no
// character is cut in two, whatever the limit.
TEST(NombreDescarga, UnNombreLargoSeAcortaSinPartirCaracteres) {
  const fs::path carpeta = "descargas";
  // Length in native units: bytes on POSIX, UTF-16 units on Windows.
  auto unidades = [](const fs::path& p) { return p.filename().native().size(); };
  // Four bytes in UTF-8, two units in UTF-16: a cut can land inside either.
  std::u8string cara;
  // Forty faces make 160 bytes or 80 UTF-16 units, which is over every limit tried from 12 to 60.
  for (int i = 0; i < 40; ++i) cara += u8"\U0001F600";
  const fs::path con_caras = fs::path(cara + u8".pdf");
  const fs::path simple = std::string(100, 'a') + ".pdf";
  for (std::size_t largo = 12; largo <= 60; ++largo) {
    SCOPED_TRACE(largo);
    for (const fs::path& nombre : {con_caras, simple}) {
      const fs::path primera = elegir_ruta(carpeta, nombre, [](const fs::path&) { return false; }, largo);
      EXPECT_LE(unidades(primera), largo);
      // At most three units may go unused, the most that stepping back off one four-byte character
      // can cost.
      EXPECT_GT(unidades(primera), largo - 4);
      EXPECT_EQ(primera.extension(), ".pdf");
      EXPECT_TRUE(sistema::ruta_es_texto(primera));
      // The kept stem must be a prefix of the original name, so characters are dropped only from
      // its end.
      EXPECT_EQ(nombre.native().rfind(primera.stem().native(), 0), 0u) << "not a prefix: " << primera;
      // Every name up to " (12)" taken: the counter fits too.
      int vistas = 0;
      // The callback says taken for its first twelve calls. Those calls cover the plain name and
      // then (1) to (11), so (12) is the first free name.
      const fs::path otra = elegir_ruta(carpeta, nombre, [&](const fs::path&) { return ++vistas <= 12; }, largo);
      EXPECT_LE(unidades(otra), largo);
      EXPECT_TRUE(otra.filename().native().ends_with(fs::path(" (12).pdf").native())) << otra;
      EXPECT_TRUE(sistema::ruta_es_texto(otra));
    }
  }
  // An extension that leaves no room for the stem goes too.
  const fs::path extension_larga = "a." + std::string(100, 'x');
  const fs::path r = elegir_ruta(carpeta, extension_larga, [](const fs::path&) { return false; }, 30);
  // With a limit of 30, the extension itself is cut from its end, leaving a. followed by 28 x,
  // exactly 30 units.
  EXPECT_EQ(r, carpeta / ("a." + std::string(28, 'x')));
  // What fits is left alone.
  EXPECT_EQ(elegir_ruta(carpeta, "informe.pdf", [](const fs::path&) { return false; }, 11), carpeta / "informe.pdf");
}

TEST(NombreDescarga, UltimoComponenteUtilizable) {
  // The root comes from the current path, so the same checks hold on a system with drive letters.
  const fs::path raiz = fs::current_path().root_path();
  EXPECT_EQ(nombre_descarga(raiz / "a" / "informe.pdf"), "informe.pdf");
  EXPECT_EQ(nombre_descarga("informe.pdf"), "informe.pdf");
  // Trailing separators and "." do not name anything.
  EXPECT_EQ(nombre_descarga(raiz / "a" / "informe.pdf" / ""), "informe.pdf");
  EXPECT_EQ(nombre_descarga(raiz / "a" / "informe.pdf" / "."), "informe.pdf");
  // An empty path, a bare root, and paths ending in .. or consisting of . or .. alone name
  // nothing, so each gives descarga.
  for (const fs::path& sin_nombre : {fs::path(), raiz, raiz / "a" / "..", fs::path(".."), fs::path(".")})
    EXPECT_EQ(nombre_descarga(sin_nombre), "descarga") << sin_nombre;
}

// The first name holds text that is not valid in the platform's encoding and falls back to
// descarga. The second is valid text and comes back unchanged.
TEST(NombreDescarga, TextoNoValidoEsDescarga) {
#ifdef _WIN32
  const fs::path mal = std::wstring(L"informe\xD800.pdf");
  const fs::path bien = std::wstring(L"informe\xD83D\xDE00.pdf");
#else
  const fs::path mal = std::string("informe\xff.pdf");
  const fs::path bien = std::string("informe \xc3\xb1.pdf");
#endif
  EXPECT_EQ(nombre_descarga(fs::path("a") / mal), "descarga");
  EXPECT_EQ(nombre_descarga(fs::path("a") / bien), bien);
}

TEST(NombreDescarga, LoQueHayEnDiscoOcupaElNombre) {
  CarpetaTemporal tmp;
  const fs::path& d = tmp.ruta();
  crear_archivo(d / "informe.pdf");
  // A folder under a candidate's name blocks it just as a file does, so the search passes over
  // both and lands on (2).
  fs::create_directory(d / "informe (1).pdf");
  EXPECT_TRUE(ocupada_en_disco(d / "informe.pdf"));
  EXPECT_TRUE(ocupada_en_disco(d / "informe (1).pdf"));
  EXPECT_FALSE(ocupada_en_disco(d / "informe (2).pdf"));
  EXPECT_EQ(elegir_ruta(d, "informe.pdf", ocupada_en_disco), d / "informe (2).pdf");
}

#ifndef _WIN32
TEST(NombreDescarga, UnEnlaceOcupaElNombreAunqueNoLleveANada) {
  CarpetaTemporal tmp;
  const fs::path& d = tmp.ruta();
  fs::create_directory(d / "fuera");
  crear_archivo(d / "fuera" / "existe");
  fs::create_symlink(d / "fuera" / "existe", d / "vivo.txt");
  fs::create_symlink(d / "fuera" / "no-existe", d / "roto.txt");
  fs::create_symlink("bucle.txt", d / "bucle.txt");
  EXPECT_TRUE(ocupada_en_disco(d / "vivo.txt"));
  // A link is judged by itself, not by its target. A dangling link and a link to itself still take
  // their names, and nothing gets created at the missing target.
  EXPECT_TRUE(ocupada_en_disco(d / "roto.txt"));
  EXPECT_TRUE(ocupada_en_disco(d / "bucle.txt"));
  EXPECT_EQ(elegir_ruta(d, "roto.txt", ocupada_en_disco), d / "roto (1).txt");
  EXPECT_FALSE(fs::exists(d / "fuera" / "no-existe"));
}

TEST(NombreDescarga, UnEstadoIlegibleCuentaComoLibre) {
  // A path longer than the system takes cannot be looked up at all.
  CarpetaTemporal tmp;
  fs::path honda = tmp.ruta();
  // Twenty components of 250 bytes give a path of over 5000 bytes, so status fails with
  // filename_too_long. ocupada_en_disco then reports free, and elegir_ruta keeps the plain name.
  for (int i = 0; i < 20; ++i) honda /= std::string(250, 'a');
  const fs::path ruta = honda / "informe.pdf";
  std::error_code error;
  (void)fs::status(ruta, error);
  ASSERT_EQ(error, std::errc::filename_too_long);
  EXPECT_FALSE(ocupada_en_disco(ruta));
  EXPECT_EQ(elegir_ruta(honda, "informe.pdf", ocupada_en_disco), ruta);
}
#endif

}  // namespace
