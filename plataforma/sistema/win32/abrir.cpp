// Addresses to the system's default handler through ShellExecuteExW.
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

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

}  // namespace

std::expected<void, std::string> abrir_con_sistema(const std::string& direccion) {
  unirse_a_com();
  const std::u16string utf16 = utf16_de_utf8(direccion);
  const std::wstring texto(utf16.begin(), utf16.end());

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = 0;
  info.hwnd = nullptr;
  info.lpVerb = nullptr;  // whatever is registered as the default for the scheme
  info.lpFile = texto.c_str();
  info.lpParameters = nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  // An existing folder is shown in Explorer rather than opened by association.
  const DWORD atributos = GetFileAttributesW(texto.c_str());
  if (atributos != INVALID_FILE_ATTRIBUTES && (atributos & FILE_ATTRIBUTE_DIRECTORY) != 0) info.lpVerb = L"explore";
  if (!ShellExecuteExW(&info)) return std::unexpected(texto_ultimo_error());
  return {};
}

}  // namespace sistema
