// A stand-in for the WebView2 runtime, built as EmbeddedBrowserWebView.dll for the
// end-to-end tests. It exports the runtime's entry point and implements the
// runtime's side of the interfaces the shell uses, behaving as the runtime is
// documented to, not as the host would like: completions and events come later,
// posted to the UI thread, never inside the call that caused them; NavigationStarting
// comes before every top-level navigation, the first included; a cancelled
// navigation does not commit; WebResourceRequested comes only for a registered scheme
// that a filter matches; a response's stream is read on another thread; a download is
// written at its final ResultFilePath. An allowed http navigation is really requested.
//
// It runs no page script. It writes what the host did to registro.txt in the folder
// ZELTO_RUNTIME_CARPETA names, takes orders, one a line, from ordenes.txt there:
//   navegar <uri>                      the page navigates (a link, location.href)
//   ventana <uri>                      the page asks for a new window
//   descargar <uri> <nombre> <texto>   a download that succeeds with these bytes
//   descargar-fallo <uri> <nombre>     a download that fails
//   mensaje <json>                     the page posts a web message
// and counts its live objects, reporting them at process exit ("vivos N ...").
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <cwctype>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plataforma/shell/win32/com.h"
#include "plataforma/shell/win32/webview2_abi.h"

namespace {

using shell::com::Ptr;

// ---- Log, live objects, posting to the UI thread

std::mutex cerrojo_registro;
// Folder named by ZELTO_RUNTIME_CARPETA, set by the exported entry point while holding
// cerrojo_registro. While it is empty, anotar writes nothing and leer_ordenes reads nothing, so a
// run without the variable leaves no log and takes no orders.
std::wstring carpeta;
std::mutex cerrojo_vivos;
// Live-object count per type name, keyed by the tipo string each Objeto passes to its constructor.
// The constructor adds one and the destructor takes one away, so a non-zero entry at exit shows a
// reference that was never released.
std::map<std::string, long> vivos;

// Two passes: the first call has no output buffer and returns the byte count, and the second fills
// a string of exactly that size. Empty input returns at once, so both conversion calls always see
// a positive length.
std::string utf8(std::wstring_view w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Inverse of utf8, with the same two passes: count the wide characters, then convert into a buffer
// of that size.
std::wstring ancho(std::string_view s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// One line, newlines escaped, so the test reads one event a line.
void anotar(std::string linea) {
  // Each '\n' becomes the two characters backslash and n, and each '\r' is dropped. For example, a
  // message "a\r\nb" is logged as a\nb on a single line.
  std::string limpia;
  for (char c : linea) {
    if (c == '\n')
      limpia += "\\n";
    else if (c != '\r')
      limpia += c;
  }
  // The lock covers open, append and close, so lines written from the UI thread and from worker
  // threads never interleave. The file is opened again for each line, with FILE_APPEND_DATA and
  // shared read/write, so every write lands at the end and the test can read it while it grows.
  std::lock_guard bloqueo(cerrojo_registro);
  if (carpeta.empty()) return;
  HANDLE h = CreateFileW((carpeta + L"\\registro.txt").c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  limpia += '\n';
  DWORD escrito = 0;
  WriteFile(h, limpia.data(), static_cast<DWORD>(limpia.size()), &escrito, nullptr);
  CloseHandle(h);
}

void contar(const char* tipo, long d) {
  std::lock_guard bloqueo(cerrojo_vivos);
  vivos[tipo] += d;
}

// Totals every type but names only those with a non-zero count. Because the map is sorted by key,
// one vista and one controlador left alive log "vivos 2 controlador=1 vista=1".
void informar_vivos() {
  long total = 0;
  std::string detalle;
  {
    std::lock_guard bloqueo(cerrojo_vivos);
    for (const auto& [tipo, n] : vivos) {
      total += n;
      if (n != 0) detalle += " " + tipo + "=" + std::to_string(n);
    }
  }
  // Called after cerrojo_vivos is released, so this lock and cerrojo_registro inside anotar are
  // never held together.
  anotar("vivos " + std::to_string(total) + detalle);
}

// Private message that tells the mailbox window to run one queued work item. publicar posts one
// message per item it queues.
constexpr UINT kMensajeTrabajo = WM_APP + 7;
// Message-only window owned by the thread that first called the entry point. Its procedure runs
// queued work and polls the orders file, so that thread acts as the UI thread and must pump
// messages.
HWND correo = nullptr;
DWORD hilo_ui = 0;

// Work for the UI thread, with the object it belongs to, so that closing a webview
// drops what was still pending for it.
struct Trabajo {
  // The Vista the work belongs to, or null for completions not tied to one webview: the
  // environment and controller creations. descartar_trabajos removes only items with a matching
  // owner, so null-owned items are never dropped.
  const void* dueno;
  std::function<void()> f;
};
std::mutex cerrojo_trabajos;
std::deque<Trabajo> trabajos;

// Queues first and posts after the lock is released. Items run in FIFO order on the mailbox
// window's thread, always in a later message and never inside the call that queued them.
void publicar(const void* dueno, std::function<void()> f) {
  {
    std::lock_guard bloqueo(cerrojo_trabajos);
    trabajos.push_back({dueno, std::move(f)});
  }
  PostMessageW(correo, kMensajeTrabajo, 0, 0);
}

// Removed items are moved into a local deque. The references their lambdas capture, which can run
// destructors, are then released only when this function returns, after the mutex is unlocked. The
// messages already posted for them stay in the queue and each runs whatever item is at the front,
// or nothing once the queue is empty.
void descartar_trabajos(const void* dueno) {
  std::deque<Trabajo> quitados;
  {
    std::lock_guard bloqueo(cerrojo_trabajos);
    for (auto it = trabajos.begin(); it != trabajos.end();) {
      if (it->dueno == dueno) {
        quitados.push_back(std::move(*it));
        it = trabajos.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// Takes the front item under the lock but runs it outside. The item may itself call publicar,
// which locks the same mutex. An empty queue, left when items were discarded, simply returns.
void ejecutar_un_trabajo() {
  Trabajo t;
  {
    std::lock_guard bloqueo(cerrojo_trabajos);
    if (trabajos.empty()) return;
    t = std::move(trabajos.front());
    trabajos.pop_front();
  }
  // t is destroyed when the function returns, which releases everything its lambda captured, often
  // the last reference to an event-args object.
  t.f();
}

// ---- Objects

template <class I>
class Objeto : public I {
public:
  // The reference count starts at 1, so whoever calls new owns that first reference. nuevo adopts
  // it without adding another, and an object handed out raw through an out parameter passes it to
  // the caller.
  Objeto(const char* tipo, std::initializer_list<const IID*> iids) : tipo_(tipo), iids_(iids) { contar(tipo_, 1); }
  // Accepts IUnknown plus the IIDs given at construction and always hands back the same I*
  // pointer. For Vista this works because ICoreWebView2_4 derives, one level at a time, from each
  // earlier ICoreWebView2 interface it lists.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** p) override {
    if (p == nullptr) return E_POINTER;
    bool vale = IsEqualIID(iid, IID_IUnknown);
    for (const IID* i : iids_) vale = vale || IsEqualIID(iid, *i);
    if (!vale) {
      *p = nullptr;
      return E_NOINTERFACE;
    }
    *p = static_cast<I*>(this);
    this->AddRef();
    return S_OK;
  }
  // Atomic because references are copied and released on worker threads too, for example by the
  // lambdas of the http and response-reading threads.
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  // Returns the local n rather than reading refs_, because at zero the object has already been
  // deleted.
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

protected:
  // Protected so that only Release can delete the object. Decrementing the live count here pairs
  // with the increment in the constructor.
  virtual ~Objeto() { contar(tipo_, -1); }

private:
  const char* tipo_;
  std::vector<const IID*> iids_;
  std::atomic<ULONG> refs_{1};
};

// A continuation that runs once, then lets go of what it holds (the event's
// arguments hold it too, through their deferral).
using Continuacion = std::shared_ptr<std::function<void()>>;
// Moves the function out and clears the shared slot before calling it. A second call, from another
// Complete or from the no-deferral path, then finds it empty and returns. Clearing also drops the
// args reference the function captured, which breaks the cycle args -> deferral callback -> shared
// slot -> args.
void seguir_una_vez(const Continuacion& c) {
  if (!*c) return;
  auto f = std::move(*c);
  *c = nullptr;
  f();
}

// Adopts the reference the Objeto constructor started with, so the result owns the object without
// an extra AddRef.
template <class T>
Ptr<T> nuevo(T* p) {
  return Ptr<T>::adoptar(p);
}

// A null out pointer gives E_POINTER. Otherwise the caller receives its own copy of the text from
// shell::com::copia_tarea.
HRESULT dar_texto(const std::wstring& t, LPWSTR* v) {
  if (v == nullptr) return E_POINTER;
  *v = shell::com::copia_tarea(t);
  return S_OK;
}

// Handlers of one event with their tokens. Tokens come from a per-list counter that starts at 1,
// so within a list they are unique and never 0.
template <class H>
class Lista {
public:
  HRESULT agregar(H* h, EventRegistrationToken* t) {
    if (h == nullptr || t == nullptr) return E_POINTER;
    t->value = ++siguiente_;
    // copiar adds a reference, so the list keeps the host's handler alive until it is removed or
    // the list is cleared.
    elementos_.push_back({t->value, Ptr<H>::copiar(h)});
    return S_OK;
  }
  // An unknown token still returns S_OK, so removing a handler twice, or after vaciar, is
  // harmless.
  HRESULT quitar(EventRegistrationToken t) {
    for (auto it = elementos_.begin(); it != elementos_.end(); ++it)
      if (it->first == t.value) {
        elementos_.erase(it);
        return S_OK;
      }
    return S_OK;
  }
  template <class F>
  void disparar(F f) {
    // Each handler in the copy stays referenced during its own call. A handler removed during a
    // round is still called in that round, and one added during it is not.
    auto copia = elementos_;  // a handler may remove itself
    for (auto& [t, h] : copia) f(h.get());
  }
  // Drops every handler reference. Vista::cerrar uses this so no host handler is called after
  // closing.
  void vaciar() { elementos_.clear(); }
  bool vacia() const { return elementos_.empty(); }

private:
  std::vector<std::pair<INT64, Ptr<H>>> elementos_;
  INT64 siguiente_ = 0;
};

// Returned by each GetDeferral. Complete runs its callback once, and later calls return
// E_UNEXPECTED. Several deferrals from the same args share a callback that goes through
// seguir_una_vez, so only the first Complete among them moves on.
class Aplazamiento final : public Objeto<ICoreWebView2Deferral> {
public:
  // al_completar is the callback Complete runs, the args' deferral callback that ends in
  // seguir_una_vez.
  explicit Aplazamiento(std::function<void()> al_completar)
      : Objeto("aplazamiento", {&IID_ICoreWebView2Deferral}), al_completar_(std::move(al_completar)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (!al_completar_) return E_UNEXPECTED;
    auto f = std::move(al_completar_);
    al_completar_ = nullptr;
    f();
    return S_OK;
  }

private:
  std::function<void()> al_completar_;
};

class Ajustes final : public Objeto<ICoreWebView2Settings> {
public:
  Ajustes() : Objeto("ajustes", {&IID_ICoreWebView2Settings}) {}
// One getter and setter per setting, stored under the stringized name. The setter logs, for
// example, "ajuste IsScriptEnabled 0". The getter uses operator[], so reading an unset setting
// inserts it with its default.
#define AJUSTE(Nombre)                                                         \
  HRESULT STDMETHODCALLTYPE get_##Nombre(BOOL* v) override {                   \
    if (v == nullptr) return E_POINTER;                                        \
    *v = valores_[#Nombre];                                                    \
    return S_OK;                                                               \
  }                                                                            \
  HRESULT STDMETHODCALLTYPE put_##Nombre(BOOL v) override {                    \
    valores_[#Nombre] = v;                                                     \
    anotar(std::string("ajuste ") + #Nombre + " " + (v ? "1" : "0"));        \
    return S_OK;                                                               \
  }
  AJUSTE(IsScriptEnabled)
  AJUSTE(IsWebMessageEnabled)
  AJUSTE(AreDefaultScriptDialogsEnabled)
  AJUSTE(IsStatusBarEnabled)
  AJUSTE(AreDevToolsEnabled)
  AJUSTE(AreDefaultContextMenusEnabled)
  AJUSTE(AreHostObjectsAllowed)
  AJUSTE(IsZoomControlEnabled)
  AJUSTE(IsBuiltInErrorPageEnabled)
#undef AJUSTE

private:
  // Every setting starts out TRUE.
  struct Verdadero {
    // Because default construction yields TRUE, map entries created by operator[] in a getter read
    // TRUE until the host puts a value.
    BOOL v = TRUE;
    operator BOOL() const { return v; }
    Verdadero& operator=(BOOL n) {
      v = n;
      return *this;
    }
  };
  std::map<std::string, Verdadero> valores_;
};

// Arguments of NavigationStarting. Only cancelar can change, and navegar reads it once every
// handler has returned.
class ArgsInicio final : public Objeto<ICoreWebView2NavigationStartingEventArgs> {
public:
  ArgsInicio(std::wstring uri, bool usuario, UINT64 id)
      : Objeto("args-inicio", {&IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)),
        usuario_(usuario), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return dar_texto(uri_, v); }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = usuario_;
    return S_OK;
  }
  // Always FALSE: no redirects are simulated.
  HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_RequestHeaders(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = cancelar;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancelar = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = id_;
    return S_OK;
  }
  // Public so navegar can see whether any handler set Cancel during dispatch.
  BOOL cancelar = FALSE;

private:
  std::wstring uri_;
  BOOL usuario_;
  UINT64 id_;
};

// For a committed navigation exito is TRUE with status UNKNOWN, as passed by confirmar. Failures
// carry OPERATION_CANCELED, CANNOT_CONNECT or UNKNOWN.
class ArgsCompletada final : public Objeto<ICoreWebView2NavigationCompletedEventArgs> {
public:
  ArgsCompletada(bool exito, COREWEBVIEW2_WEB_ERROR_STATUS estado, UINT64 id)
      : Objeto("args-completada", {&IID_ICoreWebView2NavigationCompletedEventArgs}), exito_(exito), estado_(estado),
        id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* v) override {
    *v = exito_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* v) override {
    *v = estado_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = id_;
    return S_OK;
  }

private:
  BOOL exito_;
  COREWEBVIEW2_WEB_ERROR_STATUS estado_;
  UINT64 id_;
};

// Fired by confirmar when a document commits. Never an error page.
class ArgsCarga final : public Objeto<ICoreWebView2ContentLoadingEventArgs> {
public:
  explicit ArgsCarga(UINT64 id) : Objeto("args-carga", {&IID_ICoreWebView2ContentLoadingEventArgs}), id_(id) {}
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* v) override {
    *v = id_;
    return S_OK;
  }

private:
  UINT64 id_;
};

// Window features of a requested new window: a fixed size of 400 wide by 300 high, no position,
// and every menu, toolbar, status and scroll-bar flag FALSE.
class Caracteristicas final : public Objeto<ICoreWebView2WindowFeatures> {
public:
  Caracteristicas() : Objeto("caracteristicas", {&IID_ICoreWebView2WindowFeatures}) {}
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* v) override { return falso(v); }
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* v) override {
    *v = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Left(UINT32* v) override { return cero(v); }
  HRESULT STDMETHODCALLTYPE get_Top(UINT32* v) override { return cero(v); }
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* v) override {
    *v = 300;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* v) override {
    *v = 400;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* v) override { return falso(v); }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* v) override { return falso(v); }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* v) override { return falso(v); }
  HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* v) override { return falso(v); }

private:
  static HRESULT falso(BOOL* v) {
    *v = FALSE;
    return S_OK;
  }
  static HRESULT cero(UINT32* v) {
    *v = 0;
    return S_OK;
  }
};

// Arguments of NewWindowRequested. pedir_ventana treats the request as handled if the host set
// Handled or put a non-null NewWindow. Only that a window was given is kept, so get_NewWindow
// always reports null.
class ArgsVentana final : public Objeto<ICoreWebView2NewWindowRequestedEventArgs> {
public:
  explicit ArgsVentana(std::wstring uri)
      : Objeto("args-ventana", {&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return dar_texto(uri_, v); }
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* v) override {
    nueva = v != nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** v) override {
    *v = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    manejada = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = manejada;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override {
    *v = TRUE;
    return S_OK;
  }
  // No deferral is offered, so the host has to decide during the handler call.
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral**) override { return E_NOTIMPL; }
  // A new object on each call, its initial reference passed to the caller.
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** v) override {
    *v = new Caracteristicas();
    return S_OK;
  }
  BOOL manejada = FALSE;
  bool nueva = false;

private:
  std::wstring uri_;
};

// Request seen by WebResourceRequested: always GET with no body. Only the URI carries information,
// and the setters are not supported.
class Peticion final : public Objeto<ICoreWebView2WebResourceRequest> {
public:
  explicit Peticion(std::wstring uri) : Objeto("peticion", {&IID_ICoreWebView2WebResourceRequest}), uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return dar_texto(uri_, v); }
  HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* v) override { return dar_texto(L"GET", v); }
  HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
    *v = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders**) override { return E_NOTIMPL; }

private:
  std::wstring uri_;
};

// Built only by Entorno::CreateWebResourceResponse. Its fields are public so responder can read
// the stream, status, reason and raw headers directly.
class Respuesta final : public Objeto<ICoreWebView2WebResourceResponse> {
public:
  // The stream is copied with an added reference, so it stays alive with this response whatever
  // the host does with its own reference.
  Respuesta(IStream* contenido, int estado, std::wstring razon, std::wstring cabeceras)
      : Objeto("respuesta", {&IID_ICoreWebView2WebResourceResponse}), contenido(Ptr<IStream>::copiar(contenido)),
        estado(estado), razon(std::move(razon)), cabeceras(std::move(cabeceras)) {}
  // The out parameter gets its own reference. A response created without a stream returns null.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** v) override {
    *v = contenido.get();
    if (*v) (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Content(IStream* v) override {
    contenido = Ptr<IStream>::copiar(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_StatusCode(int* v) override {
    *v = estado;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_StatusCode(int v) override {
    estado = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* v) override { return dar_texto(razon, v); }
  HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR v) override {
    razon = v ? v : L"";
    return S_OK;
  }
  Ptr<IStream> contenido;
  int estado;
  // cabeceras holds the raw header string given at creation and is logged unchanged. get_Headers
  // does not expose it.
  std::wstring razon, cabeceras;
};

// Arguments of WebResourceRequested. The host answers by putting respuesta. Calling GetDeferral
// sets aplazado, so cargar does not go on right after dispatch and waits for the deferral's
// Complete.
class ArgsRecurso final : public Objeto<ICoreWebView2WebResourceRequestedEventArgs> {
public:
  ArgsRecurso(std::wstring uri, std::function<void()> al_completar_aplazamiento)
      : Objeto("args-recurso", {&IID_ICoreWebView2WebResourceRequestedEventArgs}),
        peticion_(Ptr<ICoreWebView2WebResourceRequest>::adoptar(new Peticion(std::move(uri)))), al_aplazado_(std::move(al_completar_aplazamiento)) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** v) override {
    *v = peticion_.get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** v) override {
    *v = respuesta.get();
    if (*v) (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* v) override {
    respuesta = Ptr<ICoreWebView2WebResourceResponse>::copiar(v);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** v) override {
    aplazado = true;
    *v = new Aplazamiento(al_aplazado_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* v) override {
    *v = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  // Read by responder; a null value there makes the navigation fail.
  Ptr<ICoreWebView2WebResourceResponse> respuesta;
  bool aplazado = false;

private:
  Ptr<ICoreWebView2WebResourceRequest> peticion_;
  std::function<void()> al_aplazado_;
};

// Download operation. Only StateChanged is kept and fired; the bytes and end-time events accept a
// handler with token 0 and never fire. ruta is filled from the args' final path, and the state
// changes once, to COMPLETED or INTERRUPTED.
class Operacion final : public Objeto<ICoreWebView2DownloadOperation> {
public:
  explicit Operacion(std::wstring uri) : Objeto("descarga", {&IID_ICoreWebView2DownloadOperation}), uri(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler*,
                                                     EventRegistrationToken* t) override {
    t->value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler*,
                                                        EventRegistrationToken* t) override {
    t->value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_EstimatedEndTimeChanged(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h,
                                             EventRegistrationToken* t) override {
    return cambios.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken t) override { return cambios.quitar(t); }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* v) override { return dar_texto(uri, v); }
  HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* v) override { return dar_texto(L"", v); }
  HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* v) override { return dar_texto(L"application/octet-stream", v); }
  // -1 means the total size is unknown.
  HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* v) override {
    *v = -1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* v) override {
    *v = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* v) override { return dar_texto(L"", v); }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override { return dar_texto(ruta, v); }
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* v) override {
    *v = estado;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* v) override {
    *v = motivo;
    return S_OK;
  }
  // Cancel, Pause and Resume succeed without changing state; the outcome is fixed by the order
  // that started the download.
  HRESULT STDMETHODCALLTYPE Cancel() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Pause() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Resume() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  std::wstring uri, ruta;
  COREWEBVIEW2_DOWNLOAD_STATE estado = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
  COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON motivo = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
  Lista<ICoreWebView2StateChangedEventHandler> cambios;
};

// Arguments of DownloadStarting. ruta starts as the Downloads folder plus the order's name, and
// the host may replace it. seguir_descarga reads cancelar, manejada and the final ruta once the
// handlers or their deferral finish.
class ArgsDescarga final : public Objeto<ICoreWebView2DownloadStartingEventArgs> {
public:
  ArgsDescarga(Ptr<Operacion> op, std::wstring ruta, std::function<void()> al_aplazado)
      : Objeto("args-descarga", {&IID_ICoreWebView2DownloadStartingEventArgs}), op_(std::move(op)),
        ruta(std::move(ruta)), al_aplazado_(std::move(al_aplazado)) {}
  HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** v) override {
    *v = op_.get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override {
    *v = cancelar;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override {
    cancelar = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* v) override { return dar_texto(ruta, v); }
  // A null path becomes empty, and seguir_descarga then writes the file at that empty path.
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR v) override {
    ruta = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override {
    *v = manejada;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override {
    manejada = v;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** v) override {
    aplazado = true;
    *v = new Aplazamiento(al_aplazado_);
    return S_OK;
  }
  BOOL cancelar = FALSE, manejada = FALSE;
  bool aplazado = false;

private:
  Ptr<Operacion> op_;

public:
  std::wstring ruta;

private:
  std::function<void()> al_aplazado_;
};

// Arguments of WebMessageReceived. The source is the page URI current when the order ran, and json
// is the order's text unchanged.
class ArgsMensaje final : public Objeto<ICoreWebView2WebMessageReceivedEventArgs> {
public:
  ArgsMensaje(std::wstring fuente, std::wstring json)
      : Objeto("args-mensaje", {&IID_ICoreWebView2WebMessageReceivedEventArgs}), fuente_(std::move(fuente)),
        json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { return dar_texto(fuente_, v); }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* v) override { return dar_texto(json_, v); }
  // Checks only for an opening quote and a length of at least 2, then strips the first and last
  // characters without unescaping. "\"hola\"" gives hola, while {"a":1} or 5 gives E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* v) override {
    if (json_.size() < 2 || json_.front() != L'"') return E_INVALIDARG;
    return dar_texto(json_.substr(1, json_.size() - 2), v);
  }

private:
  std::wstring fuente_, json_;
};

class Entorno;

// ---- The webview

// '*' any run, '?' one character, '\' escapes; the whole text must match.
bool encaja(const std::wstring& patron, const std::wstring& texto, std::size_t p = 0, std::size_t t = 0) {
  while (p < patron.size()) {
    wchar_t c = patron[p];
    if (c == L'*') {
      for (std::size_t i = t; i <= texto.size(); ++i)
        if (encaja(patron, texto, p + 1, i)) return true;
      return false;
    }
    // Checked before '?' and escapes, so every non-star pattern character, '?' included, needs one
    // character of text.
    if (t >= texto.size()) return false;
    // A backslash that is the last pattern character is not an escape and must match a literal
    // backslash.
    if (c == L'\\' && p + 1 < patron.size()) c = patron[++p];
    else if (c == L'?') {
      ++p;
      ++t;
      continue;
    }
    if (c != texto[t]) return false;
    ++p;
    ++t;
  }
  return t == texto.size();
}

std::wstring esquema_de(const std::wstring& uri) {
  auto dos = uri.find(L':');
  std::wstring s = dos == std::wstring::npos ? L"" : uri.substr(0, dos);
  for (auto& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// error holds a GetLastError value, 0 when the exchange worked. estado is the HTTP status code.
// bytes counts the body, which is read and discarded.
struct RespuestaHttp {
  DWORD error = 0;
  DWORD estado = 0;
  std::size_t bytes = 0;
};

// Blocks until the whole response is read, so cargar runs it on a detached worker thread. Host and
// path are cracked into fixed buffers of 256 and 2048 characters.
RespuestaHttp pedir_http(const std::wstring& uri) {
  RespuestaHttp r;
  URL_COMPONENTS partes{};
  partes.dwStructSize = sizeof partes;
  wchar_t anfitrion[256] = {}, ruta[2048] = {};
  partes.lpszHostName = anfitrion;
  partes.dwHostNameLength = 256;
  partes.lpszUrlPath = ruta;
  partes.dwUrlPathLength = 2048;
  if (!WinHttpCrackUrl(uri.c_str(), 0, 0, &partes)) {
    r.error = GetLastError();
    return r;
  }
  // No proxy: the request goes directly to the host named in the URI.
  HINTERNET sesion = WinHttpOpen(L"zelto-runtime-falso", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0);
  HINTERNET conexion = sesion ? WinHttpConnect(sesion, anfitrion, partes.nPort, 0) : nullptr;
  HINTERNET peticion = conexion ? WinHttpOpenRequest(conexion, L"GET", ruta[0] ? ruta : L"/", nullptr,
                                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                                : nullptr;
  // If any handle fails to open, or send or receive fails, error records GetLastError at that
  // point and estado stays 0.
  if (peticion && WinHttpSendRequest(peticion, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(peticion, nullptr)) {
    DWORD tam = sizeof r.estado;
    // With WINHTTP_QUERY_FLAG_NUMBER the status is written as a DWORD straight into r.estado.
    WinHttpQueryHeaders(peticion, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &r.estado, &tam, WINHTTP_NO_HEADER_INDEX);
    char b[4096];
    DWORD leido = 0;
    while (WinHttpReadData(peticion, b, sizeof b, &leido) && leido > 0) r.bytes += leido;
  } else {
    r.error = GetLastError();
  }
  // Handles are closed in reverse order of opening; any that never opened are skipped.
  if (peticion) WinHttpCloseHandle(peticion);
  if (conexion) WinHttpCloseHandle(conexion);
  if (sesion) WinHttpCloseHandle(sesion);
  return r;
}

// The user's Downloads known folder. If the lookup fails the result is empty, and a download's
// default path becomes "\" plus the name. The buffer is freed in both cases.
std::wstring carpeta_descargas() {
  PWSTR r = nullptr;
  std::wstring s;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &r))) s = r;
  CoTaskMemFree(r);
  return s;
}

// Registered in preparar_hilo_ui. The Vista constructor creates a window of this class, so the
// entry point must have run before any webview exists.
constexpr const wchar_t* kClaseVista = L"zelto-runtime-vista";

// The webview. It owns a child window in the host's parent and the host's handler lists, and it
// runs each navigation as a chain of posted work items: NavigationStarting, then loading by
// scheme, then commit with ContentLoading, then NavigationCompleted. Closing clears handlers and
// drops its pending items.
class Vista final : public Objeto<ICoreWebView2_4> {
public:
  Vista(Ptr<ICoreWebView2Environment> entorno, HWND padre, std::vector<std::wstring> esquemas)
      : Objeto("vista", {&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4}),
        entorno_(std::move(entorno)), esquemas_(std::move(esquemas)) {
    // The window is created synchronously and starts with zero size until put_Bounds.
    // GWLP_USERDATA points back here without a reference, so al_mensaje_vista can paint. It is
    // cleared before the window is destroyed.
    hijo = CreateWindowExW(0, kClaseVista, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 0, 0, padre, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
    SetWindowLongPtrW(hijo, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }

  // ---- what the controller does to it
  void cerrar() {
    // Runs once. Clearing every list, including each operation's StateChanged handlers, drops the
    // host's handler references. Discarding removes this webview's queued items. Work posted later
    // by a still-running worker thread still runs, but it finds the lists empty and calls no host
    // handler.
    if (cerrada_) return;
    cerrada_ = true;
    inicio_.vaciar();
    carga_.vaciar();
    completada_.vaciar();
    ventana_.vaciar();
    recurso_.vaciar();
    descarga_.vaciar();
    mensaje_.vaciar();
    for (auto& op : descargas_) op->cambios.vaciar();
    descargas_.clear();
    if (hijo != nullptr) {
      SetWindowLongPtrW(hijo, GWLP_USERDATA, 0);
      DestroyWindow(hijo);
      hijo = nullptr;
    }
    descartar_trabajos(this);
  }
  // Fills the whole client area with the background colour and writes the current URI on one line,
  // with an 8-pixel margin and an ellipsis if it is too long.
  void pintar(HDC dc) {
    RECT r{};
    GetClientRect(hijo, &r);
    HBRUSH pincel = CreateSolidBrush(RGB(fondo.R, fondo.G, fondo.B));
    FillRect(dc, &r, pincel);
    DeleteObject(pincel);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0x6b, 0x72, 0x90));
    RECT texto{8, 8, r.right - 8, 28};
    DrawTextW(dc, fuente_.c_str(), -1, &texto, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS);
  }
  // Opaque white until the controller's put_DefaultBackgroundColor changes it. pintar uses only R,
  // G and B.
  COREWEBVIEW2_COLOR fondo{255, 255, 255, 255};
  HWND hijo = nullptr;

  // ---- orders of the test
  void orden(const std::string& linea) {
    auto espacio = linea.find(' ');
    std::string que = linea.substr(0, espacio);
    std::string resto = espacio == std::string::npos ? "" : linea.substr(espacio + 1);
    if (que == "navegar") {
      // true marks the navigation as user-initiated, as if the page had followed a link.
      navegar(ancho(resto), true);
    } else if (que == "ventana") {
      pedir_ventana(ancho(resto));
    } else if (que == "descargar" || que == "descargar-fallo") {
      auto e1 = resto.find(' ');
      auto e2 = e1 == std::string::npos ? std::string::npos : resto.find(' ', e1 + 1);
      std::string uri = resto.substr(0, e1);
      std::string nombre = e1 == std::string::npos ? "" : resto.substr(e1 + 1, e2 == std::string::npos ? e2 : e2 - e1 - 1);
      std::string bytes = e2 == std::string::npos ? "" : resto.substr(e2 + 1);
      // The content stays in the order file's bytes, unconverted, and is written as-is.
      descargar(ancho(uri), ancho(nombre), bytes, que == "descargar-fallo");
    } else if (que == "mensaje") {
      mensaje(ancho(resto));
    } else {
      anotar("orden-desconocida " + linea);
    }
  }

  // ---- ICoreWebView2
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** v) override {
    if (v == nullptr) return E_POINTER;
    // Created on first use; every later call returns the same object, so settings persist across
    // calls.
    if (!ajustes_) ajustes_ = nuevo(new Ajustes());
    *v = ajustes_.get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* v) override { return dar_texto(fuente_, v); }
  // Logs and schedules, then returns before NavigationStarting fires. Nothing of the navigation
  // happens inside this call. A null URI gives E_INVALIDARG, and after close it gives
  // E_UNEXPECTED.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (cerrada_) return E_UNEXPECTED;
    if (uri == nullptr) return E_INVALIDARG;
    anotar("navegar " + utf8(uri));
    navegar(uri, false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return inicio_.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override { return inicio_.quitar(t); }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* t) override {
    return carga_.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken t) override { return carga_.quitar(t); }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_HistoryChanged(ICoreWebView2HistoryChangedEventHandler*,
                                               EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* t) override {
    return completada_.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override {
    return completada_.quitar(t);
  }
  // The handler is not kept and never called, since there are no frames. The registration is
  // logged so the test can see that the host listened.
  HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler*,
                                                        EventRegistrationToken* t) override {
    // The stand-in has no frames; a host may still listen.
    anotar("escucha-marcos");
    t->value = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler*,
                                                         EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler*,
                                                    EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken) override { return E_NOTIMPL; }
  // Scripts are never run. Each is saved as script-documento-N.js, where N is its 1-based
  // position, and later completes with id "script-N". confirmar logs how many are registered when
  // a document commits. Removal does nothing, so the count only grows.
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* h) override {
    if (cerrada_) return E_UNEXPECTED;
    if (script == nullptr) return E_INVALIDARG;
    scripts_documento_.emplace_back(script);
    const std::string n = std::to_string(scripts_documento_.size());
    {
      std::ofstream f(std::filesystem::path(carpeta) / ("script-documento-" + n + ".js"), std::ios::binary);
      f << utf8(script);
    }
    anotar("script-documento " + n);
    auto manejador = Ptr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::copiar(h);
    // propia keeps the webview alive until the posted completion has run.
    publicar(this, [manejador, n, propia = Ptr<Vista>::copiar(this)] {
      if (manejador) manejador->Invoke(S_OK, ancho("script-" + n).c_str());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return S_OK; }
  // Logs the script text and completes later with the JSON result "null". The script is not run.
  HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* h) override {
    if (cerrada_) return E_UNEXPECTED;
    if (script == nullptr) return E_INVALIDARG;
    anotar("ejecutar " + utf8(script));
    auto manejador = Ptr<ICoreWebView2ExecuteScriptCompletedHandler>::copiar(h);
    publicar(this, [manejador, propia = Ptr<Vista>::copiar(this)] {
      if (manejador) manejador->Invoke(S_OK, L"null");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CapturePreview(COREWEBVIEW2_CAPTURE_PREVIEW_IMAGE_FORMAT, IStream*,
                                           ICoreWebView2CapturePreviewCompletedHandler*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
  // Logged as "respuesta-mensaje" so the test can check what the host sent back to the page.
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    if (cerrada_) return E_UNEXPECTED;
    anotar("respuesta-mensaje " + utf8(json ? json : L""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR texto) override {
    anotar("respuesta-mensaje-texto " + utf8(texto ? texto : L""));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return mensaje_.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override { return mensaje_.quitar(t); }
  HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR,
                                                       ICoreWebView2CallDevToolsProtocolMethodCompletedHandler*) override {
    return E_NOTIMPL;
  }
  // There is no separate browser process, so this process's id is returned.
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* v) override {
    *v = GetCurrentProcessId();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GoBack() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GoForward() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR,
                                                             ICoreWebView2DevToolsProtocolEventReceiver**) override {
    return E_NOTIMPL;
  }
  // Accepted as a no-op; a navigation already scheduled goes on.
  HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* t) override {
    return ventana_.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override { return ventana_.quitar(t); }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* v) override { return dar_texto(L"", v); }
  HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(ICoreWebView2ContainsFullScreenElementChangedEventHandler*,
                                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* t) override {
    return recurso_.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override { return recurso_.quitar(t); }
  // The pattern is stored and logged with its context as a number. cargar matches URIs against the
  // pattern only and ignores the context. Adding the same pattern twice stores it twice.
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                          const COREWEBVIEW2_WEB_RESOURCE_CONTEXT contexto) override {
    if (uri == nullptr) return E_INVALIDARG;
    filtros_.emplace_back(uri);
    anotar("filtro " + utf8(uri) + " " + std::to_string(contexto));
    return S_OK;
  }
  // Removes the first exact match. A pattern that is not present, or a null one, gives
  // E_INVALIDARG.
  HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override {
    for (auto it = filtros_.begin(); it != filtros_.end(); ++it)
      if (uri != nullptr && *it == uri) {
        filtros_.erase(it);
        return S_OK;
      }
    return E_INVALIDARG;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler*,
                                                     EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  // ICoreWebView2_2
  HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(ICoreWebView2WebResourceResponseReceivedEventHandler*,
                                                            EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_WebResourceResponseReceived(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(ICoreWebView2DOMContentLoadedEventHandler*,
                                                 EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CookieManager(ICoreWebView2CookieManager**) override { return E_NOTIMPL; }
  // The environment that created this webview, with a reference added for the caller.
  HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** v) override {
    *v = entorno_.get();
    (*v)->AddRef();
    return S_OK;
  }
  // ICoreWebView2_3
  HRESULT STDMETHODCALLTYPE TrySuspend(ICoreWebView2TrySuspendCompletedHandler*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(LPCWSTR, LPCWSTR,
                                                              COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR) override { return E_NOTIMPL; }
  // ICoreWebView2_4
  HRESULT STDMETHODCALLTYPE add_FrameCreated(ICoreWebView2FrameCreatedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* t) override {
    return descarga_.agregar(h, t);
  }
  HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken t) override { return descarga_.quitar(t); }

private:
  // Reached without cerrar only if the controller never closed the webview. The userdata is
  // cleared first so a paint message during destruction does not reach this dying object.
  ~Vista() override {
    if (hijo != nullptr) {
      SetWindowLongPtrW(hijo, GWLP_USERDATA, 0);
      DestroyWindow(hijo);
    }
  }

  // A new reference. Captured in posted work and worker threads so the webview outlives whatever
  // is still pending for it.
  Ptr<Vista> yo() { return Ptr<Vista>::copiar(this); }

  // Trace: item A gives the navigation an id, fires NavigationStarting and checks Cancel. A
  // cancelled navigation posts NavigationCompleted with OPERATION_CANCELED and never loads or
  // commits. Otherwise item B runs cargar, which for about: commits at once, firing ContentLoading
  // there and posting NavigationCompleted as item C.
  void navegar(std::wstring uri, bool usuario) {
    publicar(this, [propia = yo(), uri, usuario] {
      Vista& v = *propia.get();
      // Ids are assigned on the UI thread when the navigation starts; the first navigation of a
      // webview gets 1.
      UINT64 id = ++v.siguiente_id_;
      auto args = nuevo(new ArgsInicio(uri, usuario, id));
      anotar("navegacion-iniciada " + utf8(uri) + (usuario ? " usuario" : ""));
      v.inicio_.disparar([&](ICoreWebView2NavigationStartingEventHandler* h) { h->Invoke(&v, args.get()); });
      if (args->cancelar) {
        anotar("navegacion-cancelada " + utf8(uri));
        v.completar(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
        return;
      }
      publicar(&v, [propia, uri, id] { propia->cargar(uri, id); });
    });
  }

  // Always posted, so NavigationCompleted arrives in its own item after whatever caused it.
  void completar(const std::wstring& uri, UINT64 id, bool exito, COREWEBVIEW2_WEB_ERROR_STATUS estado) {
    publicar(this, [propia = yo(), uri, id, exito, estado] {
      auto args = nuevo(new ArgsCompletada(exito, estado, id));
      anotar("navegacion-completada " + utf8(uri) + " exito=" + (exito ? "1" : "0"));
      propia->completada_.disparar(
          [&](ICoreWebView2NavigationCompletedEventHandler* h) { h->Invoke(propia.get(), args.get()); });
    });
  }

  // Commits a document: records the source, repaints and logs it with the number of document
  // scripts. ContentLoading fires inside this item, and NavigationCompleted with success follows
  // in a later one.
  void confirmar(const std::wstring& uri, UINT64 id) {
    fuente_ = uri;
    if (hijo != nullptr) InvalidateRect(hijo, nullptr, TRUE);
    anotar("documento " + utf8(uri) + " scripts=" + std::to_string(scripts_documento_.size()));
    auto args = nuevo(new ArgsCarga(id));
    carga_.disparar([&](ICoreWebView2ContentLoadingEventHandler* h) { h->Invoke(this, args.get()); });
    completar(uri, id, true, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  }

  // Checks in this order: registered custom schemes, then http, then about, then everything else
  // as unsupported. A scheme registered under the name http would therefore take the
  // WebResourceRequested path.
  void cargar(const std::wstring& uri, UINT64 id) {
    const std::wstring esquema = esquema_de(uri);
    const bool registrado = std::find(esquemas_.begin(), esquemas_.end(), esquema) != esquemas_.end();
    if (registrado) {
      std::wstring sin_fragmento = uri.substr(0, uri.find(L'#'));
      bool filtrado = false;
      for (const auto& f : filtros_) filtrado = filtrado || encaja(f, sin_fragmento);
      // With no matching filter, or no handler registered, no event fires and the navigation fails
      // with status UNKNOWN.
      if (!filtrado || recurso_.vacia()) {
        anotar("recurso-sin-filtro " + utf8(uri));
        completar(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
        return;
      }
      // Shared slot for the continuation. The args' deferral callback and the no-deferral path
      // both go through seguir_una_vez on it, so responder is scheduled once.
      auto seguir = std::make_shared<std::function<void()>>();
      auto args = nuevo(new ArgsRecurso(uri, [seguir] { seguir_una_vez(seguir); }));
      *seguir = [propia = yo(), args, uri, id] {
        // Posted rather than called, so responder never runs inside a handler or inside the
        // deferral's Complete.
        publicar(propia.get(), [propia, args, uri, id] { propia->responder(args.get(), uri, id); });
      };
      recurso_.disparar([&](ICoreWebView2WebResourceRequestedEventHandler* h) { h->Invoke(this, args.get()); });
      // Without a deferral the request continues right after dispatch. With one, it waits for
      // Complete.
      if (!args->aplazado) seguir_una_vez(seguir);
      return;
    }
    // The real request runs on a detached thread and the result is posted back. Any HTTP status
    // commits the document, a 404 included. Only a connection or WinHTTP failure ends the
    // navigation with CANNOT_CONNECT.
    if (esquema == L"http") {
      std::thread([propia = yo(), uri, id] {
        RespuestaHttp r = pedir_http(uri);
        publicar(propia.get(), [propia, uri, id, r] {
          if (r.error != 0) {
            anotar("http-fallo " + utf8(uri) + " error=" + std::to_string(r.error));
            propia->completar(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
            return;
          }
          anotar("http " + utf8(uri) + " estado=" + std::to_string(r.estado) + " bytes=" + std::to_string(r.bytes));
          propia->confirmar(uri, id);
        });
      }).detach();
      return;
    }
    // about: URIs commit at once, with no request and no event for the resource.
    if (esquema == L"about") {
      confirmar(uri, id);
      return;
    }
    anotar("navegacion-no-soportada " + utf8(uri));
    completar(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
  }

  // The host answered a request of the registered scheme; its stream is read on
  // another thread, as the runtime does.
  void responder(ArgsRecurso* args, const std::wstring& uri, UINT64 id) {
    auto respuesta = args->respuesta;
    if (!respuesta) {
      anotar("recurso-sin-respuesta " + utf8(uri));
      completar(uri, id, false, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN);
      return;
    }
    auto* r = static_cast<Respuesta*>(respuesta.get());
    const int n = ++respuestas_;
    std::thread([propia = yo(), respuesta, r, uri, id, n] {
      std::string cuerpo;
      bool con_cuerpo = static_cast<bool>(r->contenido);
      if (con_cuerpo) {
        char b[4096];
        ULONG leido = 0;
        while (SUCCEEDED(r->contenido->Read(b, sizeof b, &leido)) && leido > 0) cuerpo.append(b, leido);
      }
      publicar(propia.get(), [propia, respuesta, r, uri, id, n, cuerpo, con_cuerpo] {
        // The file is written even without a stream, as an empty file, so each answered request
        // has one.
        const std::string archivo = "recurso-" + std::to_string(n) + ".bin";
        {
          std::ofstream f(std::filesystem::path(carpeta) / archivo, std::ios::binary);
          f << cuerpo;
        }
        std::string cabeceras = utf8(r->cabeceras);
        anotar("recurso " + utf8(uri) + " estado=" + std::to_string(r->estado) + " razon=" + utf8(r->razon) +
               " cabeceras=" + cabeceras + " cuerpo=" + (con_cuerpo ? std::to_string(cuerpo.size()) : "ninguno") +
               " archivo=" + archivo);
        propia->confirmar(uri, id);
      });
    }).detach();
  }

  // Fires during the order's timer tick, with no deferral. Handled, or a non-null NewWindow, is
  // logged as "ventana-manejada"; otherwise the request is logged as "ventana-abierta".
  void pedir_ventana(const std::wstring& uri) {
    auto args = nuevo(new ArgsVentana(uri));
    anotar("ventana-pedida " + utf8(uri));
    ventana_.disparar([&](ICoreWebView2NewWindowRequestedEventHandler* h) { h->Invoke(this, args.get()); });
    if (args->manejada || args->nueva)
      anotar("ventana-manejada " + utf8(uri));
    else
      anotar("ventana-abierta " + utf8(uri));  // the runtime would open a window of its own
  }

  // The default path is the Downloads folder plus the name. The continuation works as in cargar:
  // it goes on right after dispatch unless a handler took a deferral. The log shows the default
  // path, before any handler could change it.
  void descargar(const std::wstring& uri, const std::wstring& nombre, const std::string& bytes, bool fallo) {
    auto op = nuevo(new Operacion(uri));
    auto seguir = std::make_shared<std::function<void()>>();
    auto args = nuevo(new ArgsDescarga(op, carpeta_descargas() + L"\\" + nombre, [seguir] { seguir_una_vez(seguir); }));
    *seguir = [propia = yo(), op, args, bytes, fallo] {
      publicar(propia.get(), [propia, op, args, bytes, fallo] { propia->seguir_descarga(op, args.get(), bytes, fallo); });
    };
    anotar("descarga-pedida " + utf8(uri) + " " + utf8(args->ruta));
    descarga_.disparar([&](ICoreWebView2DownloadStartingEventHandler* h) { h->Invoke(this, args.get()); });
    if (!args->aplazado) seguir_una_vez(seguir);
  }

  // A cancel ends the download here, with no operation kept and no StateChanged. Otherwise the
  // operation takes the args' final path, so its ResultFilePath is where the bytes will be
  // written.
  void seguir_descarga(Ptr<Operacion> op, ArgsDescarga* args, const std::string& bytes, bool fallo) {
    if (args->cancelar) {
      anotar("descarga-cancelada " + utf8(op->uri));
      return;
    }
    op->ruta = args->ruta;
    anotar(std::string("descarga-destino ") + utf8(op->uri) + " " + utf8(op->ruta) +
           " manejada=" + (args->manejada ? "1" : "0"));
    // Kept so that cerrar can clear the operation's StateChanged handlers. It is removed again
    // once the state has changed.
    descargas_.push_back(op);
    // The state changes in a later item, never during the DownloadStarting dispatch.
    publicar(this, [propia = yo(), op, bytes, fallo] {
      if (fallo) {
        op->estado = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        op->motivo = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED;
        anotar("descarga-interrumpida " + utf8(op->uri));
      } else {
        std::error_code e;
        // Missing folders are created and errors are ignored. The bytes then go straight to the
        // final path, with no temporary file.
        std::filesystem::create_directories(std::filesystem::path(op->ruta).parent_path(), e);
        std::ofstream f(std::filesystem::path(op->ruta), std::ios::binary);
        f << bytes;
        f.close();
        op->estado = COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED;
        anotar("descarga-completada " + utf8(op->uri) + " " + utf8(op->ruta));
      }
      // StateChanged fires with null arguments; handlers read the new state from the operation.
      op->cambios.disparar([&](ICoreWebView2StateChangedEventHandler* h) { h->Invoke(op.get(), nullptr); });
      auto& lista = propia->descargas_;
      // Matched by pointer, so only this operation is removed when several downloads are in
      // flight.
      lista.erase(std::remove_if(lista.begin(), lista.end(), [&](const Ptr<Operacion>& o) { return o.get() == op.get(); }),
                  lista.end());
    });
  }

  // Fires during the order's timer tick. The source is the page URI committed at that moment, or
  // about:blank before any commit.
  void mensaje(const std::wstring& json) {
    auto args = nuevo(new ArgsMensaje(fuente_, json));
    anotar("mensaje " + utf8(json));
    mensaje_.disparar([&](ICoreWebView2WebMessageReceivedEventHandler* h) { h->Invoke(this, args.get()); });
  }

  Ptr<ICoreWebView2Environment> entorno_;
  // Custom scheme names from the environment's options, compared against the lower-case scheme of
  // each URI in cargar.
  std::vector<std::wstring> esquemas_;
  Ptr<Ajustes> ajustes_;
  std::wstring fuente_ = L"about:blank";
  bool cerrada_ = false;
  UINT64 siguiente_id_ = 0;
  // Counts answered resource requests, numbering the recurso-N.bin files from 1.
  int respuestas_ = 0;
  std::vector<std::wstring> filtros_;
  std::vector<std::wstring> scripts_documento_;
  // Operations whose state has not changed yet, kept only until their final StateChanged.
  std::vector<Ptr<Operacion>> descargas_;
  Lista<ICoreWebView2NavigationStartingEventHandler> inicio_;
  Lista<ICoreWebView2ContentLoadingEventHandler> carga_;
  Lista<ICoreWebView2NavigationCompletedEventHandler> completada_;
  Lista<ICoreWebView2NewWindowRequestedEventHandler> ventana_;
  Lista<ICoreWebView2WebResourceRequestedEventHandler> recurso_;
  Lista<ICoreWebView2DownloadStartingEventHandler> descarga_;
  Lista<ICoreWebView2WebMessageReceivedEventHandler> mensaje_;
};

// The one webview that takes the test's orders.
Vista* vista_activa = nullptr;

// Paints through the userdata pointer, which is 0 after cerrar, so a closed webview's window
// paints nothing. WM_ERASEBKGND returns 1 because pintar fills the whole client area itself.
LRESULT CALLBACK al_mensaje_vista(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (auto* v = reinterpret_cast<Vista*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))) v->pintar(dc);
    EndPaint(hwnd, &ps);
    return 0;
  }
  if (m == WM_ERASEBKGND) return 1;
  return DefWindowProcW(hwnd, m, w, l);
}

// Holds a reference to its webview. Close, or the release of the controller's last reference,
// closes the webview. Bounds and visibility apply to the child window at once.
class Controlador final : public Objeto<ICoreWebView2Controller2> {
public:
  explicit Controlador(Ptr<Vista> vista)
      : Objeto("controlador", {&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2}), vista_(std::move(vista)) {}
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override {
    *v = visible_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override {
    // Only a change is logged. SW_SHOWNA shows the window without activating it.
    if (v != visible_) anotar(std::string("visible ") + (v ? "1" : "0"));
    visible_ = v;
    if (vista_ && vista_->hijo) ShowWindow(vista_->hijo, v ? SW_SHOWNA : SW_HIDE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override {
    *r = limites_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    // Only a change is logged. The rectangle is in the parent's client coordinates: {0,0,800,600}
    // moves the child to 0,0 with size 800 by 600.
    if (!EqualRect(&r, &limites_))
      anotar("limites " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
             std::to_string(r.bottom));
    limites_ = r;
    if (vista_ && vista_->hijo) MoveWindow(vista_->hijo, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* v) override {
    *v = 1.0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler*,
                                                  EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return E_NOTIMPL; }
  // The zoom factor is ignored and only the bounds apply.
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT r, double) override { return put_Bounds(r); }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    if (vista_ && vista_->hijo) SetFocus(vista_->hijo);
    anotar("foco");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler*,
                                                   EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(ICoreWebView2FocusChangedEventHandler*, EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler*,
                                                      EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* v) override {
    *v = vista_ && vista_->hijo ? GetParent(vista_->hijo) : nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  // Runs once. If this webview was taking orders, vista_activa is cleared so later orders log
  // "orden-sin-vista". The webview reference is kept, but get_CoreWebView2 now returns
  // E_UNEXPECTED.
  HRESULT STDMETHODCALLTYPE Close() override {
    if (cerrado_) return S_OK;
    cerrado_ = true;
    anotar("cerrar");
    if (vista_) {
      if (vista_activa == vista_.get()) vista_activa = nullptr;
      vista_->cerrar();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** v) override {
    if (v == nullptr) return E_POINTER;
    if (cerrado_) return E_UNEXPECTED;
    *v = vista_.get();
    (*v)->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* v) override {
    *v = vista_ ? vista_->fondo : COREWEBVIEW2_COLOR{255, 255, 255, 255};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override {
    // Alpha must be 0 or 255: 128 gives E_INVALIDARG and nothing is logged.
    if (c.A != 0 && c.A != 255) return E_INVALIDARG;
    anotar("fondo " + std::to_string(c.A) + " " + std::to_string(c.R) + " " + std::to_string(c.G) + " " +
           std::to_string(c.B));
    if (vista_) {
      vista_->fondo = c;
      if (vista_->hijo) InvalidateRect(vista_->hijo, nullptr, TRUE);
    }
    return S_OK;
  }

private:
  ~Controlador() override {
    // The last reference closes the webview.
    if (!cerrado_ && vista_) vista_->cerrar();
  }
  Ptr<Vista> vista_;
  BOOL visible_ = TRUE;
  RECT limites_{0, 0, 0, 0};
  bool cerrado_ = false;
};

// Passes its registered scheme names to each webview it creates and logs every controller
// creation.
class Entorno final : public Objeto<ICoreWebView2Environment> {
public:
  explicit Entorno(std::vector<std::wstring> esquemas)
      : Objeto("entorno", {&IID_ICoreWebView2Environment}), esquemas_(std::move(esquemas)) {}
  // The webview and its child window exist before this returns. The controller reaches the host in
  // a later item owned by no webview, so closing one never drops it. The newest webview becomes
  // the one that takes orders.
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND padre, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* h) override {
    if (h == nullptr) return E_POINTER;
    if (!IsWindow(padre)) return E_INVALIDARG;
    anotar("crear-controlador");
    // The webview's child window is in the parent before the call returns.
    auto vista = nuevo(new Vista(Ptr<ICoreWebView2Environment>::copiar(this), padre, esquemas_));
    vista_activa = vista.get();
    auto controlador = nuevo(new Controlador(vista));
    auto manejador = Ptr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::copiar(h);
    publicar(nullptr, [manejador, controlador] { manejador->Invoke(S_OK, controlador.get()); });
    return S_OK;
  }
  // Synchronous. The caller receives the new response's initial reference, and a null reason or
  // null headers become empty strings.
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* contenido, int estado, LPCWSTR razon, LPCWSTR cabeceras,
                                                      ICoreWebView2WebResourceResponse** r) override {
    if (r == nullptr) return E_POINTER;
    *r = new Respuesta(contenido, estado, razon ? razon : L"", cabeceras ? cabeceras : L"");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* v) override { return dar_texto(L"120.0.2210.91", v); }
  HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(ICoreWebView2NewBrowserVersionAvailableEventHandler*,
                                                           EventRegistrationToken*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return E_NOTIMPL; }

private:
  std::vector<std::wstring> esquemas_;
};

// ---- Orders from the test

std::uint64_t leido_ordenes = 0;
// Text after the last newline read, kept until the rest of its line arrives. leido_ordenes is the
// byte offset already consumed, so each poll reads only new bytes.
std::string resto_ordenes;

// Runs on every timer tick. It reopens the file, seeks to the saved offset and appends the new
// bytes. For "navegar about:blank\r\nmens", the first line runs without its '\r' and "mens" waits.
// Blank lines are skipped, and each order is logged before it runs.
void leer_ordenes() {
  if (carpeta.empty()) return;
  HANDLE h = CreateFileW((carpeta + L"\\ordenes.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  LARGE_INTEGER desde;
  desde.QuadPart = static_cast<LONGLONG>(leido_ordenes);
  SetFilePointerEx(h, desde, nullptr, FILE_BEGIN);
  char b[4096];
  DWORD n = 0;
  while (ReadFile(h, b, sizeof b, &n, nullptr) && n > 0) {
    resto_ordenes.append(b, n);
    leido_ordenes += n;
  }
  CloseHandle(h);
  for (auto fin = resto_ordenes.find('\n'); fin != std::string::npos; fin = resto_ordenes.find('\n')) {
    std::string linea = resto_ordenes.substr(0, fin);
    resto_ordenes.erase(0, fin + 1);
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    if (linea.empty()) continue;
    anotar("orden " + linea);
    if (vista_activa == nullptr) {
      anotar("orden-sin-vista " + linea);
      continue;
    }
    // Runs inside the timer tick: navegar only schedules, while ventana, descargar and mensaje
    // fire their events at once.
    vista_activa->orden(linea);
  }
}

// Each work message runs one queued item; each timer message polls the orders file.
LRESULT CALLBACK al_mensaje_correo(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
  if (m == kMensajeTrabajo) {
    ejecutar_un_trabajo();
    return 0;
  }
  if (m == WM_TIMER) {
    leer_ordenes();
    return 0;
  }
  return DefWindowProcW(hwnd, m, w, l);
}

// Runs once per process. It registers both window classes, makes the message-only mailbox window
// on the calling thread, and starts a 50 ms timer that polls orders.
void preparar_hilo_ui() {
  if (correo != nullptr) return;
  WNDCLASSEXW c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = al_mensaje_correo;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = L"zelto-runtime-correo";
  RegisterClassExW(&c);
  WNDCLASSEXW v{};
  v.cbSize = sizeof v;
  v.lpfnWndProc = al_mensaje_vista;
  v.hInstance = GetModuleHandleW(nullptr);
  v.lpszClassName = kClaseVista;
  v.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  RegisterClassExW(&v);
  correo = CreateWindowExW(0, c.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
  hilo_ui = GetCurrentThreadId();
  SetTimer(correo, 1, 50, nullptr);
}

// Calls the given options getter through a member pointer. A failed call or a null value gives
// "(nulo)", so the log line always has a value.
std::wstring texto_opcion(ICoreWebView2EnvironmentOptions* o, HRESULT (STDMETHODCALLTYPE ICoreWebView2EnvironmentOptions::*g)(LPWSTR*)) {
  LPWSTR v = nullptr;
  if (FAILED((o->*g)(&v)) || v == nullptr) return L"(nulo)";
  return shell::com::tomar(v);
}

}  // namespace

// Order of checks: read the folder first, so rejections can be logged; require an STA apartment;
// require a handler; prepare the UI thread. Then log the options and custom schemes and deliver
// the environment in a later item.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool comprobar, int tipo, PCWSTR datos, IUnknown* opciones,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* manejador) {
  if (const wchar_t* c = _wgetenv(L"ZELTO_RUNTIME_CARPETA")) {
    std::lock_guard bloqueo(cerrojo_registro);
    carpeta = c;
  }
  APTTYPE apartamento;
  APTTYPEQUALIFIER calificador;
  HRESULT ap = CoGetApartmentType(&apartamento, &calificador);
  if (FAILED(ap)) {
    anotar("entorno-rechazado sin-com");
    return CO_E_NOTINITIALIZED;
  }
  // An MTA or neutral apartment is rejected with RPC_E_CHANGED_MODE, as is any apartment type
  // other than the two STA kinds.
  if (apartamento != APTTYPE_STA && apartamento != APTTYPE_MAINSTA) {
    anotar("entorno-rechazado apartamento=" + std::to_string(apartamento));
    return RPC_E_CHANGED_MODE;
  }
  if (manejador == nullptr) return E_POINTER;
  preparar_hilo_ui();

  std::string linea = "entorno tipo=" + std::to_string(tipo) + " comprobar=" + (comprobar ? "1" : "0") +
                      " datos=" + (datos ? utf8(datos) : "(nulo)");
  std::vector<std::wstring> esquemas;
  // Both option interfaces are optional. One the object does not support is skipped, and the line
  // simply lacks those fields.
  if (opciones != nullptr) {
    Ptr<ICoreWebView2EnvironmentOptions> o;
    if (SUCCEEDED(opciones->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(o.poner())))) {
      linea += " args=" + utf8(texto_opcion(o.get(), &ICoreWebView2EnvironmentOptions::get_AdditionalBrowserArguments));
      linea += " idioma=" + utf8(texto_opcion(o.get(), &ICoreWebView2EnvironmentOptions::get_Language));
      linea += " version=" +
               utf8(texto_opcion(o.get(), &ICoreWebView2EnvironmentOptions::get_TargetCompatibleBrowserVersion));
    }
    Ptr<ICoreWebView2EnvironmentOptions4> o4;
    if (SUCCEEDED(opciones->QueryInterface(IID_ICoreWebView2EnvironmentOptions4, reinterpret_cast<void**>(o4.poner())))) {
      UINT32 n = 0;
      ICoreWebView2CustomSchemeRegistration** lista = nullptr;
      if (SUCCEEDED(o4->GetCustomSchemeRegistrations(&n, &lista))) {
        // Each registration is logged as one "esquema" line listing its allowed origins. Its name
        // is kept for the webviews' scheme check, then the registration is released, and finally
        // the array is freed.
        for (UINT32 i = 0; i < n; ++i) {
          LPWSTR nombre = nullptr;
          BOOL autoridad = FALSE, seguro = FALSE;
          UINT32 n_origenes = 0;
          LPWSTR* origenes = nullptr;
          lista[i]->get_SchemeName(&nombre);
          lista[i]->get_HasAuthorityComponent(&autoridad);
          lista[i]->get_TreatAsSecure(&seguro);
          lista[i]->GetAllowedOrigins(&n_origenes, &origenes);
          std::wstring esquema = shell::com::tomar(nombre);
          std::string texto_origenes;
          for (UINT32 j = 0; j < n_origenes; ++j) texto_origenes += " " + utf8(shell::com::tomar(origenes[j]));
          CoTaskMemFree(origenes);
          anotar("esquema " + utf8(esquema) + " autoridad=" + (autoridad ? "1" : "0") + " seguro=" +
                 (seguro ? "1" : "0") + " origenes=" + std::to_string(n_origenes) + texto_origenes);
          esquemas.push_back(esquema);
          lista[i]->Release();
        }
        CoTaskMemFree(lista);
      }
    }
  }
  anotar(linea);
  auto entorno = nuevo(new Entorno(std::move(esquemas)));
  auto m = Ptr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::copiar(manejador);
  // Owned by no webview, so closing a webview never drops the environment's delivery.
  publicar(nullptr, [m, entorno] { m->Invoke(S_OK, entorno.get()); });
  return S_OK;
}

// A non-null reservado means the process is ending rather than the DLL being unloaded. Clearing
// the queued functions releases the references they captured, whose destructors lower the live
// counts before they are reported.
BOOL WINAPI DllMain(HINSTANCE, DWORD motivo, LPVOID reservado) {
  // At process exit (reservado not null) every object the host got should be gone.
  if (motivo == DLL_PROCESS_DETACH && reservado != nullptr) {
    {
      std::lock_guard bloqueo(cerrojo_trabajos);
      // Work still queued holds references of its own; it never runs now.
      for (auto& t : trabajos) t.f = nullptr;
    }
    informar_vivos();
  }
  return TRUE;
}
