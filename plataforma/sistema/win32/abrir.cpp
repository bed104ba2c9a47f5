// Addresses to the system's default handler through ShellExecuteExW.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <string_view>

#include "plataforma/sistema/abrir.h"
#include "plataforma/sistema/error.h"
#include "plataforma/sistema/texto.h"

namespace sistema {
namespace {

#ifdef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 112);
#endif

// ShellExecuteExW may hand the request to shell extensions that need a
// single-threaded apartment. Each thread joins one on its first call and leaves it
// when the thread ends; a thread already in another apartment keeps it.
class ApartamentoCom {
public:
  ApartamentoCom() : unido_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ApartamentoCom() {
    if (unido_) CoUninitialize();
  }
  ApartamentoCom(const ApartamentoCom&) = delete;
  ApartamentoCom& operator=(const ApartamentoCom&) = delete;

private:
  bool unido_;
};

void unirse_a_com() { thread_local ApartamentoCom apartamento; }

bool es_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The handler registered for a scheme is usually started as `"program.exe" "%1"`, so
// a space, a quote or a backslash in the address would let it split into arguments of
// the handler's own. As browsers do for external handlers, every byte that is not
// valid in a URL is percent-encoded; valid escapes are kept as they are.
std::string escapar_para_manejador(std::string_view direccion) {
  constexpr std::string_view validos = "-._~!*'();/?:@&=+$,#[]";
  constexpr char digitos[] = "0123456789ABCDEF";
  std::string salida;
  salida.reserve(direccion.size());
  for (std::size_t i = 0; i < direccion.size(); ++i) {
    const char c = direccion[i];
    const bool alfanumerico = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    const bool escape = c == '%' && i + 2 < direccion.size() && es_hex(direccion[i + 1]) && es_hex(direccion[i + 2]);
    if (alfanumerico || escape || validos.find(c) != std::string_view::npos) {
      salida.push_back(c);
    } else {
      const auto byte = static_cast<unsigned char>(c);
      salida.push_back('%');
      salida.push_back(digitos[byte >> 4]);
      salida.push_back(digitos[byte & 0x0F]);
    }
  }
  return salida;
}

std::wstring ancho(const std::string& utf8) {
  const std::u16string utf16 = utf16_de_utf8(utf8);
  return std::wstring(utf16.begin(), utf16.end());
}

}  // namespace

std::expected<void, std::string> abrir_con_sistema(const std::string& direccion) {
  unirse_a_com();
  const std::wstring texto = ancho(direccion);
  const std::wstring escapado = ancho(escapar_para_manejador(direccion));

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;  // whatever is registered as the default for the scheme
  info.lpFile = escapado.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  // An existing folder is shown in Explorer rather than opened by association.
  const DWORD atributos = GetFileAttributesW(texto.c_str());
  if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.lpVerb = L"explore";
    info.lpFile = texto.c_str();
  }
  if (!ShellExecuteExW(&info)) return std::unexpected(texto_ultimo_error());
  return {};
}

}  // namespace sistema
