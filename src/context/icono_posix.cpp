#include <gdk-pixbuf/gdk-pixbuf.h>

#include "src/context/icono.h"

// The embedded 256-pixel PNG, decoded and scaled to the window icon's side. GdkPixbuf
// needs no display, so this runs on the context thread before GTK starts.
std::optional<shell::Imagen> cargar_icono_ventana() {
  auto png = icono_png();
  GdkPixbufLoader* cargador = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (cargador == nullptr) return std::nullopt;
  bool escrito = gdk_pixbuf_loader_write(cargador, png.data(), png.size(), nullptr);
  // Closed in every case: the loader complains when it is dropped open.
  bool cerrado = gdk_pixbuf_loader_close(cargador, nullptr);
  GdkPixbuf* original = escrito && cerrado ? gdk_pixbuf_loader_get_pixbuf(cargador) : nullptr;
  GdkPixbuf* escalado =
      original != nullptr ? gdk_pixbuf_scale_simple(original, kLadoIcono, kLadoIcono, GDK_INTERP_HYPER) : nullptr;
  g_object_unref(cargador);
  if (escalado == nullptr) return std::nullopt;
  if (!gdk_pixbuf_get_has_alpha(escalado)) {
    GdkPixbuf* con_alfa = gdk_pixbuf_add_alpha(escalado, FALSE, 0, 0, 0);
    g_object_unref(escalado);
    if (con_alfa == nullptr) return std::nullopt;
    escalado = con_alfa;
  }

  std::optional<shell::Imagen> icono;
  if (gdk_pixbuf_get_bits_per_sample(escalado) == 8 && gdk_pixbuf_get_n_channels(escalado) == 4) {
    const int ancho = gdk_pixbuf_get_width(escalado);
    const int alto = gdk_pixbuf_get_height(escalado);
    const int paso = gdk_pixbuf_get_rowstride(escalado);
    const guint8* filas = gdk_pixbuf_read_pixels(escalado);
    icono.emplace();
    icono->ancho = static_cast<std::uint32_t>(ancho);
    icono->alto = static_cast<std::uint32_t>(alto);
    icono->rgba.reserve(static_cast<std::size_t>(ancho) * static_cast<std::size_t>(alto) * 4);
    // Rows may be padded; the image is tightly packed.
    for (int y = 0; y < alto; ++y) {
      const guint8* fila = filas + static_cast<std::ptrdiff_t>(y) * paso;
      icono->rgba.insert(icono->rgba.end(), fila, fila + static_cast<std::ptrdiff_t>(ancho) * 4);
    }
  }
  g_object_unref(escalado);
  return icono;
}
