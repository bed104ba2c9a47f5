// What the build puts into zelto.exe (version block, icon group 32512, manifest, all
// in English (United States)), and the window icon loader on modules with known icons.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "src/context/contexto.h"
#include "src/context/icono.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A missing file leaves the stream failed, so both iterators compare equal at once and the result
// is empty.
Bytes leer(const std::wstring& ruta) {
  std::ifstream f(ruta.c_str(), std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// A module opened for its resources alone.
struct Modulo {
  // h is null when the load fails; callers assert on that before using it.
  HMODULE h;
  // As a data file and image resource, no code of the module runs and only its resources are
  // reachable.
  explicit Modulo(const std::wstring& ruta)
      : h(LoadLibraryExW(ruta.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
  ~Modulo() {
    if (h != nullptr) FreeLibrary(h);
  }
};

// FindResourceW takes the name before the type, the reverse of this helper's order. A missing
// resource or failed lock gives empty bytes, which then fail the size checks.
Bytes recurso(HMODULE m, LPCWSTR tipo, LPCWSTR nombre) {
  HRSRC r = FindResourceW(m, nombre, tipo);
  if (r == nullptr) return {};
  HGLOBAL g = LoadResource(m, r);
  auto* p = static_cast<const std::uint8_t*>(LockResource(g));
  return p == nullptr ? Bytes{} : Bytes(p, p + SizeofResource(m, r));
}

// PNG stores its integers big-endian: bytes 00 00 01 00 read as 256.
std::uint32_t be32(const Bytes& b, std::size_t i) {
  return std::uint32_t(b[i]) << 24 | std::uint32_t(b[i + 1]) << 16 | std::uint32_t(b[i + 2]) << 8 | b[i + 3];
}

// ---- zelto.exe ----

class Ejecutable : public ::testing::Test {
protected:
  Modulo exe{ZELTO_EXE};
  // Each fixture test stops here when the executable cannot be opened, before touching exe.h.
  void SetUp() override { ASSERT_NE(exe.h, nullptr) << "cannot open zelto.exe, error " << GetLastError(); }
};

TEST(Version, BloqueDeVersionLeidoDeVuelta) {
  DWORD asa = 0;
  DWORD tam = GetFileVersionInfoSizeW(ZELTO_EXE, &asa);
  ASSERT_GT(tam, 0u);
  std::vector<std::uint8_t> bloque(tam);
  ASSERT_TRUE(GetFileVersionInfoW(ZELTO_EXE, 0, tam, bloque.data()));

  VS_FIXEDFILEINFO* fijo = nullptr;
  UINT largo = 0;
  ASSERT_TRUE(VerQueryValueW(bloque.data(), L"\\", reinterpret_cast<void**>(&fijo), &largo));
  ASSERT_EQ(largo, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(fijo->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fijo->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fijo->dwFileVersionLS, 0u);
  EXPECT_EQ(fijo->dwProductVersionMS, 0x00010000u);
  EXPECT_EQ(fijo->dwProductVersionLS, 0u);
  EXPECT_EQ(fijo->dwFileFlagsMask, 0x3Fu);
  EXPECT_EQ(fijo->dwFileFlags, 0u);
  EXPECT_EQ(fijo->dwFileOS, DWORD(VOS_NT_WINDOWS32));
  EXPECT_EQ(fijo->dwFileType, DWORD(VFT_APP));
  EXPECT_EQ(fijo->dwFileSubtype, 0u);

  WORD* traduccion = nullptr;
  ASSERT_TRUE(VerQueryValueW(bloque.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&traduccion),
                             &largo));
  ASSERT_EQ(largo, 4u);
  // Language 0 (neutral) with code page 0x04B0 (1200, UTF-16) is what forms the key "000004b0"
  // used in the string paths.
  EXPECT_EQ(traduccion[0], 0x0000);
  EXPECT_EQ(traduccion[1], 0x04B0);

  const std::pair<const wchar_t*, const wchar_t*> textos[] = {
      {L"CompanyName", L"zelto"},   {L"FileDescription", L"Zelto"}, {L"FileVersion", L"1.0.0"},
      {L"ProductName", L"Zelto"},   {L"ProductVersion", L"1.0.0"},
  };
  for (auto [clave, valor] : textos) {
    std::wstring ruta = std::wstring(L"\\StringFileInfo\\000004b0\\") + clave;
    wchar_t* texto = nullptr;
    ASSERT_TRUE(VerQueryValueW(bloque.data(), ruta.c_str(), reinterpret_cast<void**>(&texto), &largo)) << clave;
    EXPECT_EQ(std::wstring(texto), valor);
  }
  // One string table only, the neutral one.
  wchar_t* texto = nullptr;
  // The English string table (0409) must be absent, so lookups find only the neutral one.
  EXPECT_FALSE(VerQueryValueW(bloque.data(), L"\\StringFileInfo\\040904b0\\ProductName",
                              reinterpret_cast<void**>(&texto), &largo));
}

TEST_F(Ejecutable, GrupoDeIconosConSeisPngEnOrden) {
  Bytes grupo = recurso(exe.h, RT_GROUP_ICON, MAKEINTRESOURCEW(32512));
  // A group is a 6-byte header plus one 14-byte entry per image: 6 + 6 × 14 = 90 bytes for six
  // images.
  ASSERT_EQ(grupo.size(), 6u + 6u * 14u);
  auto palabra = [&](std::size_t i) { return WORD(grupo[i] | grupo[i + 1] << 8); };
  EXPECT_EQ(palabra(0), 0);  // reserved
  EXPECT_EQ(palabra(2), 1);  // icons, not cursors
  ASSERT_EQ(palabra(4), 6);
  const int lados[] = {16, 24, 32, 48, 64, 256};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(lados[i]);
    const std::size_t e = 6 + 14 * i;
    // Width and height are single bytes holding the side modulo 256, so the 256 image stores 0.
    EXPECT_EQ(grupo[e], lados[i] % 256);
    EXPECT_EQ(grupo[e + 1], lados[i] % 256);
    EXPECT_EQ(palabra(e + 4), 1);   // planes
    EXPECT_EQ(palabra(e + 6), 32);  // bits per pixel
    // The entry's image size is little-endian at offset 8 and its icon id at offset 12; the stored
    // size must equal the RT_ICON resource's size.
    const DWORD bytes = grupo[e + 8] | grupo[e + 9] << 8 | grupo[e + 10] << 16 | DWORD(grupo[e + 11]) << 24;
    const WORD id = palabra(e + 12);
    EXPECT_EQ(id, i + 1);

    Bytes imagen = recurso(exe.h, RT_ICON, MAKEINTRESOURCEW(id));
    ASSERT_EQ(imagen.size(), bytes);
    // 33 bytes covers the 8-byte signature, the 4-byte length, the 4-byte "IHDR" type, 13 data
    // bytes and the 4-byte CRC, so every offset read below is in range.
    ASSERT_GE(imagen.size(), 33u);
    EXPECT_EQ(0, std::memcmp(imagen.data(), "\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16));
    EXPECT_EQ(be32(imagen, 16), std::uint32_t(lados[i]));
    EXPECT_EQ(be32(imagen, 20), std::uint32_t(lados[i]));
    EXPECT_EQ(imagen[24], 8);   // bits per channel
    EXPECT_EQ(imagen[25], 6);   // RGBA
    EXPECT_EQ(imagen[28], 0);   // not interlaced
    // Beyond the header checks, each image must equal its source PNG byte for byte.
    EXPECT_EQ(imagen, leer(std::wstring(ZELTO_FUENTE) + L"/icons/windows/" + std::to_wstring(lados[i]) + L".png"));
  }
}

TEST_F(Ejecutable, ManifiestoSoloConLosControlesComunes) {
  // Type 24 is the manifest type; name 1 is the manifest id for an executable's own activation
  // context.
  Bytes m = recurso(exe.h, MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  const std::string esperado =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "  <dependency>\n"
      "    <dependentAssembly>\n"
      "      <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
      "processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>\n"
      "    </dependentAssembly>\n"
      "  </dependency>\n"
      "</assembly>\n";
  EXPECT_EQ(std::string(m.begin(), m.end()), esperado);
}

// Every resource of the executable, as (type, name, language).
using Entrada = std::tuple<int, int, int>;

// The three callbacks nest types, names, then languages, each returning TRUE to keep enumerating.
// A resource with a string type or name collapses to (-1, -1, language), so even one makes the set
// comparison fail.
BOOL CALLBACK al_idioma(HMODULE, LPCWSTR tipo, LPCWSTR nombre, WORD idioma, LONG_PTR dato) {
  if (IS_INTRESOURCE(tipo) && IS_INTRESOURCE(nombre))
    reinterpret_cast<std::set<Entrada>*>(dato)->insert(
        {int(reinterpret_cast<ULONG_PTR>(tipo)), int(reinterpret_cast<ULONG_PTR>(nombre)), idioma});
  else
    reinterpret_cast<std::set<Entrada>*>(dato)->insert({-1, -1, idioma});  // a named resource: unexpected
  return TRUE;
}
BOOL CALLBACK al_nombre(HMODULE m, LPCWSTR tipo, LPWSTR nombre, LONG_PTR dato) {
  EnumResourceLanguagesW(m, tipo, nombre, al_idioma, dato);
  return TRUE;
}
BOOL CALLBACK al_tipo(HMODULE m, LPWSTR tipo, LONG_PTR dato) {
  EnumResourceNamesW(m, tipo, al_nombre, dato);
  return TRUE;
}

TEST_F(Ejecutable, SoloEstosRecursosYTodosEnIngles) {
  std::set<Entrada> todos;
  EnumResourceTypesW(exe.h, al_tipo, reinterpret_cast<LONG_PTR>(&todos));
  const int ingles = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
  ASSERT_EQ(ingles, 1033);
  // Version (16), icon group (14) and manifest (24), plus the icon images (3) numbered 1 to 6, all
  // in language 1033.
  std::set<Entrada> esperado = {{16, 1, ingles}, {14, 32512, ingles}, {24, 1, ingles}};
  for (int id = 1; id <= 6; ++id) esperado.insert({3, id, ingles});
  EXPECT_EQ(todos, esperado);
}

// ---- the window icon loader ----

std::wstring fixtura(const wchar_t* nombre) { return std::wstring(FIXTURAS) + L"/" + nombre; }

// The pixel at (x, y) as red, green, blue, alpha.
std::array<int, 4> pixel(const shell::Imagen& i, int x, int y) {
  // Rows run top-down with 4 bytes per pixel and no padding: in a 16-wide image, (1, 2) starts at
  // (2 × 16 + 1) × 4 = 132.
  auto p = i.rgba.data() + (std::size_t(y) * i.ancho + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(IconoVentana, ConAlfaSoloCambianRojoYAzulDeSitio) {
  Modulo m(fixtura(L"con_alfa.dll"));
  ASSERT_NE(m.h, nullptr);
  // The same sizes the fixture holds: no scaling, exact pixels.
  const std::tuple<int, std::array<int, 4>, std::array<int, 4>> casos[] = {
      {16, {0x10, 0x80, 0xF0, 0xFF}, {0xC0, 0x40, 0x20, 0x80}},
      {32, {0x20, 0x90, 0xE0, 0xFF}, {0xB0, 0x50, 0x30, 0x80}},
      {48, {0x30, 0xA0, 0xD0, 0xFF}, {0xA0, 0x60, 0x40, 0x80}},
  };
  // Each case gives the colour of the top half and of the bottom half, including alpha.
  for (const auto& [lado, arriba, abajo] : casos) {
    SCOPED_TRACE(lado);
    auto icono = cargar_icono(m.h, lado, lado);
    ASSERT_TRUE(icono) << icono.error();
    ASSERT_EQ(icono->ancho, std::uint32_t(lado));
    ASSERT_EQ(icono->alto, std::uint32_t(lado));
    ASSERT_EQ(icono->rgba.size(), std::size_t(lado) * lado * 4);
    for (int y = 0; y < lado; ++y)
      for (int x = 0; x < lado; ++x) ASSERT_EQ(pixel(*icono, x, y), y < lado / 2 ? arriba : abajo) << x << "," << y;
  }
}

TEST(IconoVentana, UnTamanoDeCeroOMenosEsTreintaYDos) {
  Modulo m(fixtura(L"con_alfa.dll"));
  ASSERT_NE(m.h, nullptr);
  // A side of zero or less falls back to 32, and the chosen pixels show it is the stored 32-pixel
  // image.
  for (auto [ancho, alto] : {std::pair{0, 0}, std::pair{-1, -5}}) {
    auto icono = cargar_icono(m.h, ancho, alto);
    ASSERT_TRUE(icono) << icono.error();
    EXPECT_EQ(icono->ancho, 32u);
    EXPECT_EQ(icono->alto, 32u);
    // The 32-pixel image itself, not a scaled neighbour.
    EXPECT_EQ(pixel(*icono, 0, 0), (std::array<int, 4>{0x20, 0x90, 0xE0, 0xFF}));
  }
  // Each side on its own.
  auto icono = cargar_icono(m.h, 48, 0);
  ASSERT_TRUE(icono) << icono.error();
  EXPECT_EQ(icono->ancho, 48u);
  EXPECT_EQ(icono->alto, 32u);
  EXPECT_EQ(icono->rgba.size(), 48u * 32u * 4u);
}

TEST(IconoVentana, SinAlfaElAlfaSaleDeLaMascara) {
  Modulo m(fixtura(L"sin_alfa.dll"));
  ASSERT_NE(m.h, nullptr);
  auto icono = cargar_icono(m.h, 32, 32);
  ASSERT_TRUE(icono) << icono.error();
  ASSERT_EQ(icono->rgba.size(), 32u * 32u * 4u);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // With no alpha channel, opacity comes from the mask: the left half is opaque and the right
      // half transparent, while colour follows the rows regardless of the mask.
      const int alfa = x < 16 ? 255 : 0;
      const std::array<int, 4> esperado =
          y < 16 ? std::array<int, 4>{0x33, 0x22, 0x11, alfa} : std::array<int, 4>{0x66, 0x55, 0x44, alfa};
      ASSERT_EQ(pixel(*icono, x, y), esperado) << x << "," << y;
    }
}

TEST(IconoVentana, MonocromoRechazado) {
  Modulo m(fixtura(L"mono.dll"));
  ASSERT_NE(m.h, nullptr);
  auto icono = cargar_icono(m.h, 32, 32);
  // Failure comes back as an error value carrying a message, not as an exception.
  ASSERT_FALSE(icono);
  EXPECT_EQ(icono.error(), "monochrome icons are not supported");
}

TEST(IconoVentana, SinElGrupo32512NoHayIcono) {
  Modulo m(fixtura(L"sin_grupo.dll"));
  ASSERT_NE(m.h, nullptr);
  EXPECT_FALSE(cargar_icono(m.h, 32, 32));
  // A null module yields no icon either.
  EXPECT_FALSE(cargar_icono(nullptr, 32, 32));
  // This test executable has no icon at all: the context comes without one, quietly.
  EXPECT_FALSE(cargar_icono_ventana());
  EXPECT_FALSE(generar_contexto(recursos_embebidos()).icono);
}

TEST_F(Ejecutable, ElIconoDelProgramaEsSuImagenPng) {
  for (int lado : {32, 48}) {
    SCOPED_TRACE(lado);
    // The 32 case asks for 0 by 0 to go through the default size; 48 is asked for explicitly.
    auto icono = cargar_icono(exe.h, lado == 32 ? 0 : lado, lado == 32 ? 0 : lado);
    ASSERT_TRUE(icono) << icono.error();
    ASSERT_EQ(icono->ancho, std::uint32_t(lado));
    ASSERT_EQ(icono->alto, std::uint32_t(lado));
    Bytes esperado = leer(fixtura((L"esperado_" + std::to_wstring(lado) + L".rgba").c_str()));
    // The expected bytes are raw RGBA, so their size must be side × side × 4 before the contents
    // are compared.
    ASSERT_EQ(esperado.size(), std::size_t(lado) * lado * 4);
    EXPECT_EQ(icono->rgba, esperado);
  }
}

}  // namespace
