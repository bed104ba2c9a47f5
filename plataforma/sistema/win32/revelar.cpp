// Showing a file selected in an Explorer window of its folder.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plataforma/sistema/abrir.h"

namespace sistema {
namespace interno {
std::expected<std::wstring, std::string> ruta_plana(const std::filesystem::path& ruta);
std::optional<std::wstring> carpeta_de(std::wstring_view ruta);
}  // namespace interno

namespace {

constexpr std::wstring_view kLiteral = L"\\\\?\\";
constexpr std::wstring_view kLiteralUnc = L"\\\\?\\UNC\\";

wchar_t mayuscula(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

bool igual_sin_caso(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (mayuscula(a[i]) != mayuscula(b[i])) return false;
  return true;
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices, whatever extension follows.
bool nombre_de_dispositivo(std::wstring_view componente) {
  std::wstring_view base = componente.substr(0, componente.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (std::wstring_view d : {L"CON", L"PRN", L"AUX", L"NUL"})
    if (igual_sin_caso(base, d)) return true;
  if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9')
    return igual_sin_caso(base.substr(0, 3), L"COM") || igual_sin_caso(base.substr(0, 3), L"LPT");
  return false;
}

// Whether the ordinary path parser would read `resto` (the part after the drive or
// share) exactly as the literal form does: it folds "/", "." and "..", empty
// components, trailing dots and blanks, and device names.
bool se_lee_igual(std::wstring_view resto) {
  std::size_t inicio = 0;
  while (inicio <= resto.size()) {
    std::size_t fin = resto.find(L'\\', inicio);
    if (fin == std::wstring_view::npos) fin = resto.size();
    std::wstring_view c = resto.substr(inicio, fin - inicio);
    const bool ultimo = fin == resto.size();
    if (c.empty()) {
      if (!ultimo) return false;
    } else {
      if (c == L"." || c == L".." || c.back() == L'.' || c.back() == L' ') return false;
      if (c.find(L'/') != std::wstring_view::npos || nombre_de_dispositivo(c)) return false;
    }
    inicio = fin + 1;
  }
  return true;
}

// The path without its "\\?\" prefix when that changes nothing it means.
std::wstring sin_literal(std::wstring ruta) {
  std::wstring plana;
  std::wstring_view resto;
  if (ruta.starts_with(kLiteralUnc)) {
    plana = L"\\\\" + ruta.substr(kLiteralUnc.size());
    // \\server\share, then the rest.
    std::size_t servidor = plana.find(L'\\', 2);
    std::size_t recurso = servidor == std::wstring::npos ? servidor : plana.find(L'\\', servidor + 1);
    if (servidor == std::wstring::npos || servidor == 2 || recurso == servidor + 1) return ruta;
    resto = recurso == std::wstring::npos ? std::wstring_view() : std::wstring_view(plana).substr(recurso + 1);
  } else if (ruta.starts_with(kLiteral)) {
    plana = ruta.substr(kLiteral.size());
    const bool unidad = plana.size() >= 3 && mayuscula(plana[0]) >= L'A' && mayuscula(plana[0]) <= L'Z' &&
                        plana[1] == L':' && plana[2] == L'\\';
    if (!unidad) return ruta;
    resto = std::wstring_view(plana).substr(3);
  } else {
    return ruta;
  }
  if (plana.size() >= MAX_PATH || !se_lee_igual(resto)) return ruta;
  return plana;
}

// Where the root ends: "C:\", "\\server\share\", "\\?\C:\", "\\?\UNC\server\share\",
// "\\?\Volume{...}\"; zero for a path without a root we know.
std::size_t longitud_raiz(std::wstring_view r) {
  auto unidad = [&](std::size_t i) -> std::size_t {
    return r.size() >= i + 3 && r[i + 1] == L':' && r[i + 2] == L'\\' ? i + 3 : 0;
  };
  auto recurso = [&](std::size_t i) -> std::size_t {
    std::size_t servidor = r.find(L'\\', i);
    if (servidor == std::wstring_view::npos) return r.size();
    std::size_t fin = r.find(L'\\', servidor + 1);
    return fin == std::wstring_view::npos ? r.size() : fin + 1;
  };
  if (r.starts_with(kLiteralUnc)) return recurso(kLiteralUnc.size());
  if (r.starts_with(kLiteral)) {
    if (std::size_t d = unidad(kLiteral.size())) return d;
    std::size_t fin = r.find(L'\\', kLiteral.size());
    return fin == std::wstring_view::npos ? r.size() : fin + 1;
  }
  if (r.starts_with(L"\\\\")) return recurso(2);
  return unidad(0);
}

bool existe(const std::wstring& ruta) {
  DWORD atributos = GetFileAttributesW(ruta.c_str());
  if (atributos == INVALID_FILE_ATTRIBUTES) return false;
  if ((atributos & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return true;
  // A link exists only when what it leads to does.
  HANDLE h = CreateFileW(ruta.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

}  // namespace

std::expected<std::wstring, std::string> interno::ruta_plana(const std::filesystem::path& ruta) {
  const std::wstring& texto = ruta.native();
  if (texto.empty() || texto.find(L'\0') != std::wstring::npos) return std::unexpected(std::string("invalid path"));
  // A literal path is absolute already and must not be folded: some versions of
  // GetFullPathNameW would fold it all the same.
  if (texto.starts_with(kLiteral)) return sin_literal(texto);
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetFullPathNameW(texto.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (n == 0) return std::unexpected(std::string("invalid path"));
    if (n < buffer.size()) return sin_literal(std::wstring(buffer.data(), n));
    buffer.resize(n);
  }
}

std::optional<std::wstring> interno::carpeta_de(std::wstring_view ruta) {
  const std::size_t raiz = longitud_raiz(ruta);
  if (raiz == 0) return std::nullopt;
  while (ruta.size() > raiz && ruta.back() == L'\\') ruta.remove_suffix(1);
  if (ruta.size() <= raiz) return std::nullopt;
  std::size_t barra = ruta.rfind(L'\\');
  if (barra == std::wstring_view::npos || barra + 1 <= raiz) return std::wstring(ruta.substr(0, raiz));
  return std::wstring(ruta.substr(0, barra));
}

std::expected<void, std::string> mostrar_en_carpeta(const std::filesystem::path& ruta) {
  auto plana = interno::ruta_plana(ruta);
  if (!plana) return std::unexpected(plana.error());
  if (!existe(*plana)) return std::unexpected(std::string("path doesn't exist"));
  auto carpeta = interno::carpeta_de(*plana);
  if (!carpeta) return std::unexpected(std::string("path has no parent"));

  // Explorer's calls need COM on this thread; it stays initialised for the
  // thread's life, whatever the answer.
  (void)CoInitialize(nullptr);
  PIDLIST_ABSOLUTE lista_carpeta = ILCreateFromPathW(carpeta->c_str());
  PIDLIST_ABSOLUTE lista_archivo = ILCreateFromPathW(plana->c_str());
  if (lista_carpeta == nullptr || lista_archivo == nullptr) {
    if (lista_carpeta != nullptr) ILFree(lista_carpeta);
    if (lista_archivo != nullptr) ILFree(lista_archivo);
    return std::unexpected(std::string("cannot make an item list for the path"));
  }
  PCUITEMID_CHILD elementos[] = {reinterpret_cast<PCUITEMID_CHILD>(lista_archivo)};
  (void)SHOpenFolderAndSelectItems(lista_carpeta, 1, elementos, 0);
  ILFree(lista_carpeta);
  ILFree(lista_archivo);
  return {};
}

}  // namespace sistema
