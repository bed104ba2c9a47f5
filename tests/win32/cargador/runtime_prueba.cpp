// A runtime DLL for the loader's test: its entry point reports how it was called in
// the process's environment (ZELTO_PRUEBA_LLAMADA) and returns S_OK.
#include <windows.h>

#include <string>

#include "plataforma/shell/win32/webview2_abi.h"

// __ImageBase sits at the start of this module's own image, so its address serves as this DLL's
// HMODULE and the report names the DLL's path rather than the host executable's.
extern "C" IMAGE_DOS_HEADER __ImageBase;

extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool comprobar, int tipo, PCWSTR datos, IUnknown* opciones,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* manejador) {
  wchar_t ruta[MAX_PATH] = {};
  GetModuleFileNameW(reinterpret_cast<HMODULE>(&__ImageBase), ruta, MAX_PATH);
  std::wstring args = L"(ninguno)";
  ICoreWebView2EnvironmentOptions* o = nullptr;
  // The arguments are read only when the options object answers the options interface; otherwise,
  // or when the getter fails or gives null, args stays "(ninguno)".
  if (opciones != nullptr &&
      SUCCEEDED(opciones->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&o)))) {
    LPWSTR a = nullptr;
    if (SUCCEEDED(o->get_AdditionalBrowserArguments(&a)) && a != nullptr) args = a;
    // The string from the getter belongs to the caller; CoTaskMemFree also accepts null, so it
    // runs unconditionally.
    CoTaskMemFree(a);
    o->Release();
  }
  std::wstring informe = std::wstring(L"dll=") + ruta + L"|tipo=" + std::to_wstring(tipo) +
                         L"|comprobar=" + (comprobar ? L"1" : L"0") + L"|datos=" + (datos ? datos : L"(nulo)") +
                         L"|args=" + args + L"|manejador=" + (manejador ? L"1" : L"0");
  // The report goes into this process's environment, where the caller reads it after the call,
  // e.g. "dll=…|tipo=0|comprobar=1|datos=(nulo)|args=(ninguno)|manejador=1".
  SetEnvironmentVariableW(L"ZELTO_PRUEBA_LLAMADA", informe.c_str());
  return S_OK;
}
