// The webview of a window on WebView2: the environment and its options, the
// controller, the settings, scripts, the address and navigation.
//
// Every completion and event of the runtime arrives later on the UI thread, through
// its message loop; nothing here waits for one.
#include "plataforma/shell/win32/cargador.h"
#include "plataforma/shell/win32/win32_interno.h"

namespace shell {
namespace {

// Runs a window's WebView2 browser and the shell's own page scheme. The environment is requested
// once per app with a hand-made options object that registers the scheme. Windows that ask before
// the environment exists wait in the backend's list, and each gets its controller when the
// environment arrives. al_crear_controlador then sets up the view, wires every handler and ends in
// empezar(), the first navigation. Scripts and navigations asked for from any thread are posted to
// the UI thread, and held there until a load or the start releases them.
constexpr const wchar_t* kEsquemaAncho = L"zelto";

// A fixed registration for the page scheme: it is not treated as secure, allows no extra origins
// and has an authority. The put_ and Set methods refuse with E_NOTIMPL, so the runtime cannot
// change it.
class RegistroEsquema final : public com::Unico<ICoreWebView2CustomSchemeRegistration> {
public:
  RegistroEsquema() : Unico(IID_ICoreWebView2CustomSchemeRegistration) {}
  HRESULT STDMETHODCALLTYPE get_SchemeName(LPWSTR* nombre) override {
    if (nombre == nullptr) return E_POINTER;
    *nombre = com::copia_tarea(kEsquemaAncho);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TreatAsSecure(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TreatAsSecure(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetAllowedOrigins(UINT32* cuantos, LPWSTR** origenes) override {
    if (cuantos == nullptr || origenes == nullptr) return E_POINTER;
    *cuantos = 0;
    *origenes = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetAllowedOrigins(UINT32, LPCWSTR*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_HasAuthorityComponent(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = TRUE;  // zelto://localhost/...
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_HasAuthorityComponent(BOOL) override { return E_NOTIMPL; }
};

// Our options object: the first options interface and the one that carries scheme
// registrations, side by side on one object.
class OpcionesEntorno final : public ICoreWebView2EnvironmentOptions, public ICoreWebView2EnvironmentOptions4 {
public:
  // Both IUnknown and the first options interface map to the first base, so either query yields
  // the same pointer, while the fourth interface gets its own base subobject's address.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** objeto) override {
    if (objeto == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions))
      *objeto = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions4))
      *objeto = static_cast<ICoreWebView2EnvironmentOptions4*>(this);
    else {
      *objeto = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++referencias_; }
  // The count starts at 1, the reference that adopting in pedir_entorno takes over. The private
  // destructor leaves Release as the only way to destroy the object.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --referencias_;
    if (n == 0) delete this;
    return n;
  }

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override { return dar(argumentos_, v); }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override {
    argumentos_ = v != nullptr ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override { return dar(L"", v); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
  // Custom schemes, the newest feature used here, came with this runtime.
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    return dar(L"110.0.1587.40", v);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    if (v == nullptr) return E_POINTER;
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return E_NOTIMPL; }

  // Each call allocates a fresh one-slot array with CoTaskMemAlloc and a new registration object,
  // so repeated calls share nothing.
  HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(UINT32* cuantos,
                                                         ICoreWebView2CustomSchemeRegistration*** lista) override {
    if (cuantos == nullptr || lista == nullptr) return E_POINTER;
    auto* l = static_cast<ICoreWebView2CustomSchemeRegistration**>(CoTaskMemAlloc(sizeof(void*)));
    if (l == nullptr) return E_OUTOFMEMORY;
    l[0] = new RegistroEsquema();  // the runtime releases it and frees the list
    *lista = l;
    *cuantos = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(UINT32, ICoreWebView2CustomSchemeRegistration**) override {
    return E_NOTIMPL;
  }

private:
  ~OpcionesEntorno() = default;
  // Unset texts are given as null, like the SDK's own options class does.
  static HRESULT dar(const std::wstring& texto, LPWSTR* v) {
    if (v == nullptr) return E_POINTER;
    *v = texto.empty() ? nullptr : com::copia_tarea(texto);
    return S_OK;
  }
  std::wstring argumentos_;
  std::atomic<ULONG> referencias_{1};
};

// Writes a trace line only while tracing is on; failures are otherwise silent.
void trazar_fallo(const std::string& que, HRESULT r) {
  if (traza_activa()) trazar("webview " + que + " fallido " + win32::texto_hresult(r));
}

// Gives an empty string for a null view or a failed read, which url_actual treats as having no
// address.
std::string fuente(ICoreWebView2* vista) {
  LPWSTR s = nullptr;
  if (vista == nullptr || FAILED(vista->get_Source(&s))) return "";
  return estrecho(com::tomar(s));
}

// After the first commit (or the first load that ended without one) the scripts
// that waited run.
void soltar_pendientes(VentanaWin32& v) {
  for (const auto& script : v.scripts.confirmar()) v.ejecutar_script(script);
}

void conectar_carga(VentanaWin32& v) {
  // The handlers capture only a weak pointer, because a strong one would keep the window alive for
  // as long as the runtime holds the handler. Once the window is gone, each handler does nothing.
  std::weak_ptr<VentanaWin32> debil = v.weak_from_this();
  EventRegistrationToken token{};
  v.vista->add_ContentLoading(com::manejador<ICoreWebView2ContentLoadingEventHandler>(
                                  IID_ICoreWebView2ContentLoadingEventHandler,
                                  [debil](ICoreWebView2* vista, ICoreWebView2ContentLoadingEventArgs*) {
                                    auto v = debil.lock();
                                    if (!v) return S_OK;
                                    if (traza_activa())
                                      trazar("carga confirmada " + v->ajustes.etiqueta + " " + fuente(vista));
                                    soltar_pendientes(*v);
                                    return S_OK;
                                  })
                                  .get(),
                              &token);
  v.vista->add_NavigationCompleted(
      com::manejador<ICoreWebView2NavigationCompletedEventHandler>(
          IID_ICoreWebView2NavigationCompletedEventHandler,
          [debil](ICoreWebView2* vista, ICoreWebView2NavigationCompletedEventArgs* args) {
            auto v = debil.lock();
            if (!v) return S_OK;
            UINT64 id = 0;
            // Erasing the id both tests for it and keeps the set from growing. A failed id read
            // counts as a real load.
            if (args != nullptr && SUCCEEDED(args->get_NavigationId(&id)) && v->canceladas.erase(id) > 0)
              return S_OK;  // a navigation refused before it began is not a load
            if (traza_activa()) trazar("carga terminada " + v->ajustes.etiqueta + " " + fuente(vista));
            soltar_pendientes(*v);
            return S_OK;
          })
          .get(),
      &token);
}

}  // namespace

std::string direccion_pagina(const std::string& pagina) {
  return std::string(kEsquema) + "://localhost/" + (pagina.starts_with('/') ? pagina.substr(1) : pagina);
}

std::expected<void, Error> pedir_entorno(const App& app) {
  BackendWin32& b = backend_win32(app);
  // A second call does nothing once a request is under way. The flag is set only after
  // crear_entorno succeeds, so a failed call can be tried again.
  if (b.entorno || b.entorno_pedido) return {};
  // The webview's profile: the identifier's folder in the local data folder.
  std::wstring datos;
  auto locales = app.rutas().datos_locales();
  const auto& id = app.interno().contexto->configuracion.identificador;
  // When the local data folder cannot be found or the identifier is empty, datos stays empty and a
  // null folder is passed to the runtime.
  if (locales && !id.empty()) datos = (*locales / std::filesystem::path(ancho(id))).wstring();

  auto opciones = com::Ptr<ICoreWebView2EnvironmentOptions>::adoptar(new OpcionesEntorno());
  auto manejador = com::manejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
      [app](HRESULT r, ICoreWebView2Environment* entorno) {
        BackendWin32& b = backend_win32(app);
        // The waiting list is moved out before the result is checked. The list is left empty
        // either way, and each waiting window is served at most once.
        auto esperando = std::move(b.esperando_entorno);
        if (FAILED(r) || entorno == nullptr) {
          trazar_fallo("entorno", FAILED(r) ? r : E_POINTER);
          return S_OK;
        }
        b.entorno = com::Ptr<ICoreWebView2Environment>::copiar(entorno);
        for (const auto& w : esperando)
          if (auto v = w.lock(); v && v->hwnd != nullptr) pedir_controlador(*v);
        return S_OK;
      });
  HRESULT r = win32::crear_entorno(nullptr, datos.empty() ? nullptr : datos.c_str(), opciones.get(), manejador.get());
  if (r == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    if (traza_activa()) trazar("webview sin runtime");
    mostrar_falta_de_runtime();
    return std::unexpected(Error{"WebView", "the WebView2 Runtime was not found (HRESULT " + win32::texto_hresult(r) + ")"});
  }
  if (FAILED(r))
    return std::unexpected(
        Error{"WebView", "the WebView2 environment cannot be created (HRESULT " + win32::texto_hresult(r) + ")"});
  b.entorno_pedido = true;
  return {};
}

void pedir_controlador(VentanaWin32& v) {
  BackendWin32& b = backend_win32(v.app);
  // Without an environment the window is queued. The environment's completion handler calls this
  // function again for it.
  if (!b.entorno) {
    b.esperando_entorno.push_back(v.weak_from_this());
    return;
  }
  std::weak_ptr<VentanaWin32> debil = v.weak_from_this();
  auto manejador = com::manejador<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
      [debil](HRESULT r, ICoreWebView2Controller* controlador) {
        if (FAILED(r) || controlador == nullptr) {
          trazar_fallo("controlador", FAILED(r) ? r : E_POINTER);
          return S_OK;
        }
        auto v = debil.lock();
        if (!v || v->hwnd == nullptr) {
          // The controller is closed here because no window will ever own it.
          controlador->Close();  // the window went first
          return S_OK;
        }
        v->al_crear_controlador(controlador);
        return S_OK;
      });
  if (HRESULT r = b.entorno->CreateCoreWebView2Controller(v.hwnd, manejador.get()); FAILED(r))
    trazar_fallo("controlador", r);
}

void VentanaWin32::al_crear_controlador(ICoreWebView2Controller* c) {
  controlador = com::Ptr<ICoreWebView2Controller>::copiar(c);
  // The view is read before anything else, since settings, the background and every handler are
  // attached to it.
  controlador->get_CoreWebView2(vista.poner());
  if (!vista) {
    trazar_fallo("vista", E_NOINTERFACE);
    return;
  }
  com::Ptr<ICoreWebView2Settings> ajustes_vista;
  if (SUCCEEDED(vista->get_Settings(ajustes_vista.poner())) && ajustes_vista)
    ajustes_vista->put_AreDevToolsEnabled(FALSE);
  if (ajustes.fondo) {
    // The background colour is applied only when the controller supports the second interface;
    // otherwise it is skipped. COREWEBVIEW2_COLOR is ordered A, R, G, B, which matches this
    // initializer.
    if (auto c2 = controlador.como<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
      c2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{ajustes.fondo->a, ajustes.fondo->r, ajustes.fondo->g,
                                                        ajustes.fondo->b});
  }
  // Sizing and the load, navigation, scheme and download handlers all come before
  // conectar_llamadas, because that step can start the first navigation, and its events must find
  // them wired.
  ajustar_vista();
  conectar_carga(*this);
  conectar_navegacion(*this);
  conectar_esquema(*this);
  conectar_descargas(*this);
  // Calls empezar() once the pages' script is in place.
  conectar_llamadas(*this);
}

void VentanaWin32::empezar() {
  // The flag makes the start happen at most once. The page is loaded first, then the navigations
  // queued before the start, in the order they were asked for.
  if (!vista || empezada) return;
  empezada = true;
  vista->Navigate(ancho(direccion_pagina(ajustes.pagina)).c_str());
  auto pendientes = std::move(navegaciones_pendientes);
  for (const auto& destino : pendientes) vista->Navigate(ancho(destino).c_str());
}

void VentanaWin32::cerrar_vista() {
  // Close releases every event handler; the last references go with ours.
  if (controlador) controlador->Close();
  vista.soltar();
  controlador.soltar();
  scripts.vaciar();
  navegaciones_pendientes.clear();
}

// Always posted, so the call returns success at once and never reports a failure. The shared
// pointer keeps the window alive until the task runs, and admitir decides whether the script runs
// now or waits for a load.
std::expected<void, std::string> VentanaWin32::evaluar(std::string script) {
  publicar([propia = shared_from_this(), script = std::move(script)] {
    if (propia->hwnd != nullptr && propia->scripts.admitir(propia->ajustes.etiqueta, script))
      propia->ejecutar_script(script);
  });
  return {};
}

void VentanaWin32::ejecutar_script(const std::string& script) {
  if (traza_activa()) trazar("evaluar " + ajustes.etiqueta + " " + script);
  if (!vista) return;
  // Its result is not wanted; the handler only lets the runtime report it.
  auto hecho = com::manejador<ICoreWebView2ExecuteScriptCompletedHandler>(
      IID_ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
  vista->ExecuteScript(ancho(script).c_str(), hecho.get());
}

std::future<std::expected<std::string, std::string>> VentanaWin32::url_actual() {
  // std::function needs a copyable callable and std::promise is move-only, so the lambda holds the
  // promise through a shared pointer.
  auto promesa = std::make_shared<std::promise<std::expected<std::string, std::string>>>();
  auto futuro = promesa->get_future();
  publicar([propia = shared_from_this(), promesa] {
    if (propia->hwnd == nullptr) {
      if (traza_activa()) trazar("direccion " + propia->ajustes.etiqueta + " (sin ventana)");
      promesa->set_value(std::unexpected(std::string("the window is gone")));
      return;
    }
    std::string uri = fuente(propia->vista.get());
    if (traza_activa()) trazar("direccion " + propia->ajustes.etiqueta + " " + (uri.empty() ? "(ninguna)" : uri));
    if (uri.empty())
      promesa->set_value(std::unexpected(std::string("the webview has no address")));
    else
      promesa->set_value(uri);
  });
  return futuro;
}

std::expected<void, std::string> VentanaWin32::navegar(const url::Url& destino) {
  // The address is serialised on the caller's thread at call time. On the UI thread a destroyed
  // window drops the navigation, and one without a started view queues it for empezar().
  publicar([propia = shared_from_this(), texto = destino.serializacion()] {
    if (traza_activa()) trazar("navegar " + propia->ajustes.etiqueta + " " + texto);
    if (propia->hwnd == nullptr) return;
    if (!propia->vista || !propia->empezada) {
      propia->navegaciones_pendientes.push_back(texto);
      return;
    }
    propia->vista->Navigate(ancho(texto).c_str());
  });
  return {};
}

}  // namespace shell
