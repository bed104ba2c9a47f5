// Finding the WebView2 runtime and creating its environment.
//
// The order follows the runtime's documentation: an override (environment variable,
// else the policy key in the registry) replaces the folder arguments; a fixed-version
// folder wins over every installed runtime; otherwise the channels are searched from
// the most stable one, and in each the per-machine install before the per-user one.
#include "plataforma/shell/win32/cargador.h"

#include <shobjidl.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cwctype>
#include <optional>
#include <vector>

#include "plataforma/sistema/carpetas.h"

namespace shell::win32 {
namespace {

// A release channel. guid names its key under EdgeUpdate\ClientState in the registry.
struct Canal {
  int numero;  // as WEBVIEW2_RELEASE_CHANNELS writes it
  const wchar_t* guid;
};

// Most stable first.
constexpr std::array<Canal, 4> kCanales = {{
    {0, L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"},
    {1, L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}"},
    {2, L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}"},
    {3, L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"},
}};

#if defined(__aarch64__)
// Subfolder under EBWebView holding the DLL for the architecture this code is compiled for;
// anything neither aarch64 nor x86_64 uses x86.
constexpr const wchar_t* kArquitectura = L"arm64";
#elif defined(__x86_64__)
constexpr const wchar_t* kArquitectura = L"x64";
#else
constexpr const wchar_t* kArquitectura = L"x86";
#endif

// The HRESULT returned whenever no runtime is found.
constexpr HRESULT kNoEncontrado = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);

std::optional<std::wstring> variable(const wchar_t* nombre) {
  // The first call returns the size including the terminator, and the second returns the length
  // without it. The resize therefore trims the terminator, and an unset or empty variable both
  // give nullopt.
  DWORD n = GetEnvironmentVariableW(nombre, nullptr, 0);
  if (n == 0) return std::nullopt;
  std::wstring valor(n, L'\0');
  n = GetEnvironmentVariableW(nombre, valor.data(), n);
  valor.resize(n);
  if (valor.empty()) return std::nullopt;
  return valor;
}

// String values come back as stored (REG_EXPAND_SZ unexpanded), DWORD values as decimal text, and
// any other type or failure as nullopt. vista picks the registry view, 0 or KEY_WOW64_32KEY.
std::optional<std::wstring> valor_registro(HKEY raiz, const std::wstring& clave, const std::wstring& nombre,
                                           DWORD vista) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(raiz, clave.c_str(), 0, KEY_QUERY_VALUE | vista, &h) != ERROR_SUCCESS) return std::nullopt;
  std::optional<std::wstring> salida;
  DWORD tipo = 0, tamano = 0;
  if (RegQueryValueExW(h, nombre.c_str(), nullptr, &tipo, nullptr, &tamano) == ERROR_SUCCESS) {
    if ((tipo == REG_SZ || tipo == REG_EXPAND_SZ) && tamano > 0) {
      // One extra character beyond the reported size leaves room for data stored without a
      // terminator.
      std::wstring texto(tamano / sizeof(wchar_t) + 1, L'\0');
      if (RegQueryValueExW(h, nombre.c_str(), nullptr, &tipo, reinterpret_cast<BYTE*>(texto.data()), &tamano) ==
          ERROR_SUCCESS) {
        // tamano now holds the bytes actually read. "C:\x" stored with its terminator is 10 bytes,
        // which gives 5 characters, and the loop below strips the NUL.
        texto.resize(tamano / sizeof(wchar_t));
        while (!texto.empty() && texto.back() == L'\0') texto.pop_back();
        salida = texto;
      }
    } else if (tipo == REG_DWORD) {
      DWORD d = 0;
      tamano = sizeof d;
      if (RegQueryValueExW(h, nombre.c_str(), nullptr, &tipo, reinterpret_cast<BYTE*>(&d), &tamano) == ERROR_SUCCESS)
        salida = std::to_wstring(d);
    }
  }
  RegCloseKey(h);
  return salida;
}

// The executable's folder and file name; empty when the system cannot say.
std::wstring carpeta_ejecutable() {
  auto exe = sistema::ruta_ejecutable();
  return exe ? exe->parent_path().wstring() : L"";
}

std::wstring nombre_ejecutable() {
  auto exe = sistema::ruta_ejecutable();
  return exe ? exe->filename().wstring() : L"";
}

// The application ids the policy key is read under, in order.
std::vector<std::wstring> ids_aplicacion(bool con_todas) {
  std::vector<std::wstring> ids;
  PWSTR aumid = nullptr;
  // An explicit app user model id is used only if the process set a non-empty one. CoTaskMemFree
  // below also runs when the call failed and aumid stayed null.
  if (SUCCEEDED(GetCurrentProcessExplicitAppUserModelID(&aumid)) && aumid != nullptr && aumid[0] != L'\0')
    ids.emplace_back(aumid);
  CoTaskMemFree(aumid);
  // The executable name is pushed even when empty, as the second id; "*" comes last and only with
  // con_todas.
  ids.push_back(nombre_ejecutable());
  if (con_todas) ids.emplace_back(L"*");
  return ids;
}

// An override: the environment variable, else the policy key, HKLM before HKCU.
std::optional<std::wstring> anulacion(const wchar_t* variable_entorno, const wchar_t* ajuste, bool con_todas = true) {
  // The environment variable wins outright. Otherwise the roots are tried, and for each root the
  // ids in order; the first non-empty value is returned.
  if (auto v = variable(variable_entorno)) return v;
  const std::wstring clave = std::wstring(L"Software\\Policies\\Microsoft\\Edge\\WebView2\\") + ajuste;
  for (HKEY raiz : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
    for (const auto& id : ids_aplicacion(con_todas))
      if (auto v = valor_registro(raiz, clave, id, 0); v && !v->empty()) return v;
  return std::nullopt;
}

bool es_archivo(const std::wstring& ruta) {
  DWORD a = GetFileAttributesW(ruta.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool absoluta(const std::wstring& r) {
  // Only a double leading separator or a drive letter with a separator counts as absolute. "C:foo"
  // and "\foo" are treated as relative and joined to the executable's folder.
  if (r.size() >= 2 && (r[0] == L'\\' || r[0] == L'/') && (r[1] == L'\\' || r[1] == L'/')) return true;
  return r.size() >= 3 && std::iswalpha(r[0]) && r[1] == L':' && (r[2] == L'\\' || r[2] == L'/');
}

// Lowercases and turns forward slashes into backslashes, so paths can be matched by substring
// regardless of case or separator.
std::wstring minusculas(std::wstring s) {
  for (auto& c : s) c = static_cast<wchar_t>(std::towlower(c));
  for (auto& c : s)
    if (c == L'/') c = L'\\';
  return s;
}

std::wstring ruta_dll(const std::wstring& carpeta) {
  std::wstring base = carpeta;
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  return base + L"\\EBWebView\\" + kArquitectura + L"\\EmbeddedBrowserWebView.dll";
}

// Four decimal numbers separated by dots.
std::optional<std::array<unsigned, 4>> leer_version(const std::wstring& texto) {
  std::array<unsigned, 4> v{};
  std::size_t i = 0;
  for (int parte = 0; parte < 4; ++parte) {
    if (i >= texto.size() || !std::iswdigit(texto[i])) return std::nullopt;
    unsigned long long n = 0;
    while (i < texto.size() && std::iswdigit(texto[i])) {
      n = n * 10 + static_cast<unsigned>(texto[i] - L'0');
      // Checked after every digit, so the 64-bit total never passes the limit by more than one
      // digit's worth.
      if (n > 0xFFFFFFFFull) return std::nullopt;
      ++i;
    }
    v[static_cast<std::size_t>(parte)] = static_cast<unsigned>(n);
    if (parte < 3) {
      if (i >= texto.size() || texto[i] != L'.') return std::nullopt;
      ++i;
    }
  }
  if (i != texto.size()) return std::nullopt;
  return v;
}

// The first part that differs from kVersionMinima decides; a version equal to it is accepted.
bool suficiente(const std::array<unsigned, 4>& v) {
  for (std::size_t i = 0; i < 4; ++i)
    if (v[i] != kVersionMinima[i]) return v[i] > kVersionMinima[i];
  return true;
}

// The channels to search, in order.
std::vector<Canal> canales() {
  bool al_reves = false;
  // Either override set to "1" reverses the order, so the least stable allowed channel is searched
  // first.
  if (auto v = anulacion(L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"ChannelSearchKind"); v && *v == L"1") al_reves = true;
  if (auto v = anulacion(L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"ReleaseChannelPreference"); v && *v == L"1")
    al_reves = true;
  std::array<bool, 4> permitido = {true, true, true, true};
  // A list limits the search to the channels named in it. Entries are split on commas and trimmed
  // of spaces, so " 2, 3" allows 2 and 3, while "x", or the empty entry left by a trailing comma,
  // allows channel 0.
  if (auto v = anulacion(L"WEBVIEW2_RELEASE_CHANNELS", L"ReleaseChannels")) {
    permitido = {false, false, false, false};
    std::size_t inicio = 0;
    for (;;) {
      auto coma = v->find(L',', inicio);
      std::wstring pieza = v->substr(inicio, coma == std::wstring::npos ? std::wstring::npos : coma - inicio);
      while (!pieza.empty() && pieza.front() == L' ') pieza.erase(pieza.begin());
      while (!pieza.empty() && pieza.back() == L' ') pieza.pop_back();
      // An entry that is not a channel's number counts as the stable channel.
      int n = pieza.size() == 1 && pieza[0] >= L'0' && pieza[0] <= L'3' ? pieza[0] - L'0' : 0;
      permitido[static_cast<std::size_t>(n)] = true;
      if (coma == std::wstring::npos) break;
      inicio = coma + 1;
    }
  }
  std::vector<Canal> lista;
  for (const Canal& c : kCanales)
    if (permitido[static_cast<std::size_t>(c.numero)]) lista.push_back(c);
  // Reversal happens after filtering, so it only reorders the allowed channels.
  if (al_reves) std::reverse(lista.begin(), lista.end());
  return lista;
}

// Reads the channel's install folder from the 32-bit registry view. The folder's last component
// must be a version no lower than kVersionMinima, and the folder must hold the DLL; a hit has tipo
// 0.
std::optional<RuntimeHallado> instalado(HKEY raiz, const Canal& canal) {
  const std::wstring clave = std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + canal.guid;
  auto carpeta = valor_registro(raiz, clave, L"EBWebView", KEY_WOW64_32KEY);
  if (!carpeta || carpeta->empty()) return std::nullopt;
  std::wstring sin_barra = *carpeta;
  while (!sin_barra.empty() && (sin_barra.back() == L'\\' || sin_barra.back() == L'/')) sin_barra.pop_back();
  auto barra = sin_barra.find_last_of(L"\\/");
  // "C:\rt\120.0.2210.91\" loses its trailing slash, and "120.0.2210.91" is what gets parsed.
  auto version = leer_version(barra == std::wstring::npos ? sin_barra : sin_barra.substr(barra + 1));
  if (!version || !suficiente(*version)) return std::nullopt;
  std::wstring dll = ruta_dll(sin_barra);
  if (!es_archivo(dll)) return std::nullopt;
  return RuntimeHallado{dll, 0};
}

}  // namespace

std::string texto_hresult(HRESULT r) {
  char b[16];
  // "0x" plus eight uppercase hex digits and the terminator fit the 16-byte buffer.
  std::snprintf(b, sizeof b, "0x%08lX", static_cast<unsigned long>(r));
  return b;
}

// A folder, given or from the override, is checked alone with tipo 1; a missing DLL there returns
// not-found without searching the registry. Relative folders are resolved against the executable's
// folder.
std::expected<RuntimeHallado, HRESULT> buscar_runtime(std::wstring carpeta_navegador) {
  if (auto v = anulacion(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"BrowserExecutableFolder")) carpeta_navegador = *v;
  if (!carpeta_navegador.empty()) {
    if (!absoluta(carpeta_navegador)) carpeta_navegador = carpeta_ejecutable() + L"\\" + carpeta_navegador;
    // The appended backslash lets a folder that ends exactly in edge\application match too.
    if (minusculas(carpeta_navegador + L"\\").find(L"\\edge\\application\\") != std::wstring::npos)
      return std::unexpected(HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    std::wstring dll = ruta_dll(carpeta_navegador);
    if (!es_archivo(dll)) return std::unexpected(kNoEncontrado);
    return RuntimeHallado{dll, 1};
  }
  // Channels form the outer loop, so a channel's per-machine and per-user installs are both tried
  // before the next channel.
  for (const Canal& canal : canales())
    for (HKEY raiz : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER})
      if (auto r = instalado(raiz, canal)) return *r;
  return std::unexpected(kNoEncontrado);
}

HRESULT crear_entorno(const wchar_t* carpeta_navegador, const wchar_t* carpeta_datos,
                      ICoreWebView2EnvironmentOptions* opciones,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* manejador) {
  // A null handler fails before any search or loading.
  if (manejador == nullptr) return E_POINTER;
  auto runtime = buscar_runtime(carpeta_navegador != nullptr ? carpeta_navegador : L"");
  if (!runtime) return runtime.error();

  std::optional<std::wstring> datos;
  if (carpeta_datos != nullptr && carpeta_datos[0] != L'\0') datos = carpeta_datos;
  // The override replaces any data folder argument; con_todas is false, so the "*" id is not read
  // for this setting.
  if (auto v = anulacion(L"WEBVIEW2_USER_DATA_FOLDER", L"UserDataFolder", false)) datos = *v;

  // Extra arguments are appended after those already in the options, separated by a space, and are
  // ignored when no options object is given.
  if (auto extra = anulacion(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"AdditionalBrowserArguments");
      extra && opciones != nullptr) {
    LPWSTR actuales = nullptr;
    std::wstring argumentos;
    if (SUCCEEDED(opciones->get_AdditionalBrowserArguments(&actuales)) && actuales != nullptr) argumentos = actuales;
    CoTaskMemFree(actuales);
    argumentos += argumentos.empty() ? *extra : L" " + *extra;
    opciones->put_AdditionalBrowserArguments(argumentos.c_str());
  }

  // The DLL stays loaded for the life of the process.
  HMODULE modulo = LoadLibraryExW(runtime->dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  // GetLastError is read right after the failing call, before anything can overwrite it.
  if (modulo == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  auto entrada = reinterpret_cast<CreateWebViewEnvironmentWithOptionsInternal_t>(
      reinterpret_cast<void*>(GetProcAddress(modulo, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (entrada == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  // A null data folder is passed when neither the argument nor the override gives one;
  // runtime->tipo tells the entry point whether the DLL came from a fixed folder.
  return entrada(true, runtime->tipo, datos ? datos->c_str() : nullptr, opciones, manejador);
}

}  // namespace shell::win32
