#include <windows.h>

#include <cstring>

#include "plataforma/sistema/error.h"
#include "plataforma/sistema/texto.h"

namespace sistema {

std::string texto_error(std::uint32_t codigo) {
  DWORD banderas = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE modulo = nullptr;
  DWORD buscado = codigo;
  // Codes with this bit are NTSTATUS values mapped into the Win32 space: their
  // texts live in NTDLL's message table.
  if ((codigo & 0x10000000u) != 0) {
    modulo = GetModuleHandleW(L"NTDLL.DLL");
    banderas |= FORMAT_MESSAGE_FROM_HMODULE;
    buscado = codigo & ~0x10000000u;
  }
  wchar_t buffer[2048];
  DWORD n = FormatMessageW(banderas, modulo, buscado, 0, buffer, 2048, nullptr);
  if (n == 0) {
    DWORD fallo = GetLastError();
    return "OS Error " + std::to_string(codigo) + " (FormatMessageW() returned error " +
           std::to_string(fallo) + ")";
  }
  std::u16string ancho(reinterpret_cast<const char16_t*>(buffer), n);
  std::string texto = utf8_de_utf16(ancho);
  while (!texto.empty() && std::strchr(" \t\n\f\r", texto.back()) != nullptr) texto.pop_back();
  return texto + " (os error " + std::to_string(codigo) + ")";
}

std::uint32_t ultimo_error() { return GetLastError(); }

std::string texto_ultimo_error() { return texto_error(ultimo_error()); }

std::string texto_ruta(const std::filesystem::path& ruta) {
  const std::wstring& nativa = ruta.native();
  return utf8_de_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(nativa.data()), nativa.size()));
}

}  // namespace sistema

namespace sistema {

bool ruta_es_texto(const std::filesystem::path& ruta) {
  // Each converter repairs what it cannot read, so a round trip changes only bad text.
  const std::wstring& nativa = ruta.native();
  std::u16string utf16(nativa.begin(), nativa.end());
  return utf16_de_utf8(utf8_de_utf16(utf16)) == utf16;
}

}  // namespace sistema
