#pragma once
// Our WebView2 loader: finds a runtime the way the official loader does and calls
// its DLL's entry point to create the environment.
#include <windows.h>

#include <expected>
#include <string>

#include "plataforma/shell/win32/webview2_abi.h"

namespace shell::win32 {

// The lowest runtime version accepted.
inline constexpr unsigned kVersionMinima[4] = {86, 0, 616, 0};

struct RuntimeHallado {
  std::wstring dll;  // full path of EmbeddedBrowserWebView.dll
  int tipo = 0;      // 0: an installed runtime, 1: a fixed-version folder
};

// Where the runtime is: `carpeta_navegador` (a fixed-version folder, may be empty)
// after the documented overrides, else the installed runtimes in the registry.
// HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) when there is none.
std::expected<RuntimeHallado, HRESULT> buscar_runtime(std::wstring carpeta_navegador);

// Like CreateCoreWebView2EnvironmentWithOptions: applies the overrides, finds the
// runtime, loads its DLL and calls its entry point. A failure found here is returned
// and the handler is not called; otherwise the runtime calls it later.
HRESULT crear_entorno(const wchar_t* carpeta_navegador, const wchar_t* carpeta_datos,
                      ICoreWebView2EnvironmentOptions* opciones,
                      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* manejador);

// "0x80070002".
std::string texto_hresult(HRESULT r);

}  // namespace shell::win32
