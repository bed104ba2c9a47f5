// Showing a file in its folder: what fails before anything is shown.
#include <gtest/gtest.h>

#include <fstream>

#include "plataforma/sistema/abrir.h"
#include "tests/unidad/descargas/carpeta_temporal.h"

namespace fs = std::filesystem;

// Each case must make mostrar_en_carpeta return no value: an empty path, a path with a zero byte
// inside, a missing file, and the file system root.
TEST(MostrarEnCarpeta, FallaSinMostrarNada) {
  CarpetaTemporal tmp;
  fs::path::string_type con_nulo = (tmp.ruta() / "a").native();
  // The zero byte sits between two real paths, so a call that stopped at it would see only the
  // first.
  con_nulo.push_back(0);
  con_nulo += (tmp.ruta() / "b").native();
  const fs::path raiz = fs::current_path().root_path();
  ASSERT_TRUE(fs::exists(raiz));
  for (const fs::path& ruta : {fs::path(), fs::path(con_nulo), tmp.ruta() / "no-existe.pdf", raiz}) {
    EXPECT_FALSE(sistema::mostrar_en_carpeta(ruta).has_value()) << ruta;
  }
}
