/*
 * Loads the executable's icon group at a chosen size and turns it into tightly packed RGBA pixels.
 * Asas owns the icon handle and both bitmaps from GetIconInfo, so each early return releases
 * whatever was obtained. The colour bitmap is read as 32-bit rows; when no pixel carries alpha,
 * the mask supplies it, and red and blue are swapped last. Failures come back as a reason string,
 * which cargar_icono_ventana drops.
 */
#include <windows.h>

#include <vector>

#include "plataforma/sistema/error.h"
#include "src/context/icono.h"
#include "src/context/icono_pixeles.h"

namespace {

constexpr WORD kGrupoIcono = 32512;

// The system answers "no handle" both ways.
bool valido(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

// Whatever the loading obtained, released in this order on every path.
struct Asas {
  HICON icono = nullptr;
  HBITMAP color = nullptr;
  HBITMAP mascara = nullptr;

  ~Asas() {
    if (valido(color)) DeleteObject(color);
    if (valido(mascara)) DeleteObject(mascara);
    if (valido(icono)) DestroyIcon(icono);
  }
};

// A bitmap as 32-bit top-down rows of ancho x alto pixels.
std::expected<std::vector<std::uint8_t>, std::string> leer_bitmap(HBITMAP bitmap, int ancho, int alto) {
  std::vector<std::uint8_t> pixeles(static_cast<std::size_t>(ancho) * static_cast<std::size_t>(alto) * 4, 0);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = ancho;
  // A negative height asks for top-down rows, so row 0 of the buffer is the icon's top row.
  info.bmiHeader.biHeight = -alto;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  HDC dc = CreateCompatibleDC(nullptr);
  int lineas = GetDIBits(dc, bitmap, 0, static_cast<UINT>(alto), pixeles.data(), &info, DIB_RGB_COLORS);
  if (dc != nullptr) DeleteDC(dc);
  // GetDIBits reports the lines it copied, 0 on failure; any count short of alto is treated as
  // failure.
  if (lineas < alto) return std::unexpected("could not read the icon's bitmap");
  return pixeles;
}

}  // namespace

std::expected<shell::Imagen, std::string> cargar_icono(HINSTANCE__* modulo, int ancho, int alto) {
  if (ancho <= 0) ancho = 32;
  if (alto <= 0) alto = 32;
  if (modulo == nullptr) return std::unexpected("no module handle");

  Asas asas;
  asas.icono = static_cast<HICON>(
      LoadImageW(modulo, MAKEINTRESOURCEW(kGrupoIcono), IMAGE_ICON, ancho, alto, LR_DEFAULTCOLOR));
  if (!valido(asas.icono)) return std::unexpected(sistema::texto_ultimo_error());

  ICONINFO info{};
  if (!GetIconInfo(asas.icono, &info)) return std::unexpected(sistema::texto_ultimo_error());
  asas.color = info.hbmColor;
  asas.mascara = info.hbmMask;
  // Both bitmaps are stored first, so the mask is released too when this return is taken.
  if (!valido(asas.color)) return std::unexpected("monochrome icons are not supported");

  auto pixeles = leer_bitmap(asas.color, ancho, alto);
  if (!pixeles) return std::unexpected(pixeles.error());
  if (sin_alfa(*pixeles)) {
    auto mascara = leer_bitmap(asas.mascara, ancho, alto);
    if (!mascara) return std::unexpected(mascara.error());
    alfa_de_mascara(*pixeles, *mascara);
  }
  // Done after the mask step, which only writes the fourth byte.
  intercambiar_rojo_azul(*pixeles);

  return shell::Imagen{
      .rgba = std::move(*pixeles), .ancho = static_cast<std::uint32_t>(ancho), .alto = static_cast<std::uint32_t>(alto)};
}

std::optional<shell::Imagen> cargar_icono_ventana() {
  int ancho = GetSystemMetrics(SM_CXICON);
  int alto = GetSystemMetrics(SM_CYICON);
  HMODULE modulo = GetModuleHandleW(nullptr);
  if (modulo == nullptr) return std::nullopt;
  auto icono = cargar_icono(modulo, ancho, alto);
  if (!icono) return std::nullopt;
  return std::move(*icono);
}
