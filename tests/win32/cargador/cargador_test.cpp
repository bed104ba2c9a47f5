// The loader under Wine, against runtime folders and registry entries laid out here:
// which runtime it picks, which it skips, what it passes to the entry point, and the
// failures it reports itself.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/shell/win32/cargador.h"
#include "plataforma/shell/win32/com.h"

namespace fs = std::filesystem;
using shell::win32::crear_entorno;

namespace {

constexpr const wchar_t* kEstable = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
constexpr const wchar_t* kBeta = L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
constexpr const wchar_t* kDev = L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
constexpr const wchar_t* kCanary = L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
constexpr const wchar_t* kClientState = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kPoliticas = L"Software\\Policies\\Microsoft\\Edge\\WebView2\\";

class Opciones final : public shell::com::Unico<ICoreWebView2EnvironmentOptions> {
public:
  explicit Opciones(std::wstring args) : Unico(IID_ICoreWebView2EnvironmentOptions), args_(std::move(args)) {}
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* v) override {
    *v = args_.empty() ? nullptr : shell::com::copia_tarea(args_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR v) override {
    args_ = v ? v : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* v) override {
    *v = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* v) override {
    *v = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* v) override {
    *v = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override { return S_OK; }

private:
  std::wstring args_;
};

// Sets environment variables for one case.
class Variables {
public:
  Variables(std::initializer_list<std::pair<const wchar_t*, std::wstring>> v) {
    for (const auto& [n, valor] : v) {
      SetEnvironmentVariableW(n, valor.c_str());
      nombres_.push_back(n);
    }
  }
  ~Variables() {
    for (auto* n : nombres_) SetEnvironmentVariableW(n, nullptr);
  }

private:
  std::vector<const wchar_t*> nombres_;
};

void poner_valor(HKEY raiz, const std::wstring& clave, const std::wstring& nombre, const std::wstring& valor,
                 DWORD vista) {
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(raiz, clave.c_str(), 0, nullptr, 0, KEY_WRITE | vista, nullptr, &h, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(h, nombre.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                 static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);
}

// Registry entries of one case, removed at its end.
class Registro {
public:
  ~Registro() {
    for (const auto& [raiz, clave, vista] : claves_) RegDeleteKeyExW(raiz, clave.c_str(), vista, 0);
  }
  void instalado(HKEY raiz, const wchar_t* canal, const std::wstring& carpeta) {
    std::wstring clave = std::wstring(kClientState) + canal;
    poner_valor(raiz, clave, L"EBWebView", carpeta, KEY_WOW64_32KEY);
    claves_.push_back({raiz, clave, KEY_WOW64_32KEY});
  }
  void politica(HKEY raiz, const wchar_t* ajuste, const std::wstring& id, const std::wstring& valor) {
    std::wstring clave = std::wstring(kPoliticas) + ajuste;
    poner_valor(raiz, clave, id, valor, 0);
    claves_.push_back({raiz, clave, 0});
  }

private:
  struct Clave {
    HKEY raiz;
    std::wstring clave;
    DWORD vista;
  };
  std::vector<Clave> claves_;
};

class Cargador : public ::testing::Test {
protected:
  void SetUp() override {
    // A folder per case: a loaded DLL stays loaded, and so cannot be removed.
    static int caso = 0;
    if (caso == 0) {
      // What earlier runs could not remove while their DLLs were loaded.
      std::error_code e;
      std::vector<fs::path> viejas;
      for (const auto& d : fs::directory_iterator(fs::temp_directory_path(), e))
        if (d.path().filename().wstring().rfind(L"zelto-cargador-", 0) == 0) viejas.push_back(d.path());
      for (const auto& v : viejas) fs::remove_all(v, e);
    }
    raiz_ = fs::temp_directory_path() /
            (L"zelto-cargador-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++caso));
    fs::create_directories(raiz_);
  }
  void TearDown() override {
    std::error_code e;
    fs::remove_all(raiz_, e);
  }

  // A runtime folder with `dll` as its EmbeddedBrowserWebView.dll.
  std::wstring runtime(const std::wstring& nombre, const wchar_t* dll = DLL_RUNTIME) {
    fs::path carpeta = raiz_ / nombre;
    fs::create_directories(carpeta / L"EBWebView" / L"x64");
    fs::copy_file(dll, carpeta / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
    return carpeta.wstring();
  }
  static std::wstring dll_de(const std::wstring& carpeta) { return carpeta + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"; }

  struct Resultado {
    HRESULT r;
    std::map<std::wstring, std::wstring> llamada;  // empty when the entry point was not called
  };

  static Resultado crear(const wchar_t* datos = L"C:\\datos", std::wstring args = L"",
                         bool con_manejador = true) {
    SetEnvironmentVariableW(L"ZELTO_PRUEBA_LLAMADA", nullptr);
    auto opciones = shell::com::Ptr<ICoreWebView2EnvironmentOptions>::adoptar(new Opciones(std::move(args)));
    auto manejador = shell::com::manejador<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
        IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
        [](HRESULT, ICoreWebView2Environment*) { return S_OK; });
    Resultado res{crear_entorno(nullptr, datos, opciones.get(), con_manejador ? manejador.get() : nullptr), {}};
    wchar_t b[4096] = {};
    if (GetEnvironmentVariableW(L"ZELTO_PRUEBA_LLAMADA", b, 4096) > 0) {
      std::wstring s = b;
      std::size_t i = 0;
      while (i <= s.size()) {
        auto fin = s.find(L'|', i);
        if (fin == std::wstring::npos) fin = s.size();
        auto pieza = s.substr(i, fin - i);
        auto igual = pieza.find(L'=');
        res.llamada[pieza.substr(0, igual)] = pieza.substr(igual + 1);
        i = fin + 1;
      }
    }
    return res;
  }

  // The entry point of the runtime in `carpeta` was called, as that kind of runtime.
  static void llamado(const Resultado& r, const std::wstring& carpeta, const wchar_t* tipo) {
    EXPECT_EQ(r.r, S_OK);
    ASSERT_FALSE(r.llamada.empty()) << "the entry point was not called";
    EXPECT_EQ(fs::path(r.llamada.at(L"dll")), fs::path(dll_de(carpeta)));
    EXPECT_EQ(r.llamada.at(L"tipo"), tipo);
    EXPECT_EQ(r.llamada.at(L"comprobar"), L"1");
    EXPECT_EQ(r.llamada.at(L"manejador"), L"1");
  }

  static void no_encontrado(const Resultado& r) {
    EXPECT_EQ(r.r, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(r.llamada.empty());
  }

  fs::path raiz_;
};

TEST_F(Cargador, SinRuntimeNoSeEncuentraNada) {
  auto r = crear();
  EXPECT_EQ(r.r, static_cast<HRESULT>(0x80070002));
  EXPECT_TRUE(r.llamada.empty());
  EXPECT_EQ(crear(L"C:\\datos", L"", false).r, E_POINTER);
}

TEST_F(Cargador, UnRuntimeInstaladoPorUsuario) {
  Registro reg;
  auto carpeta = runtime(L"usuario\\120.0.2210.91");
  reg.instalado(HKEY_CURRENT_USER, kEstable, carpeta);
  auto r = crear();
  llamado(r, carpeta, L"0");
  EXPECT_EQ(r.llamada[L"datos"], L"C:\\datos");
  EXPECT_EQ(r.llamada[L"args"], L"(ninguno)");
  // No user data folder is passed on as such.
  EXPECT_EQ(crear(nullptr).llamada[L"datos"], L"(nulo)");
}

TEST_F(Cargador, LaInstalacionDeLaMaquinaAntesQueLaDelUsuario) {
  Registro reg;
  auto maquina = runtime(L"maquina\\120.0.2210.91");
  auto usuario = runtime(L"usuario\\121.0.1.0");
  reg.instalado(HKEY_LOCAL_MACHINE, kEstable, maquina);
  reg.instalado(HKEY_CURRENT_USER, kEstable, usuario);
  llamado(crear(), maquina, L"0");
}

TEST_F(Cargador, VersionesDemasiadoViejasArchivosQueFaltanYNombresQueNoSonVersiones) {
  struct Caso {
    std::wstring carpeta;
    bool con_dll;
    bool aceptada;
  };
  const Caso casos[] = {
      {L"a\\86.0.616.0", true, true},      {L"b\\86.0.615.99", true, false}, {L"c\\85.9.9999.9", true, false},
      {L"d\\200.0.0.0", true, true},       {L"e\\120.0.2210.91", false, false}, {L"f\\latest", true, false},
      {L"g\\120.0.2210", true, false},     {L"h\\120.0.2210.91.1", true, false}, {L"i\\86.1.0.0\\", true, true},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(fs::path(c.carpeta).string());
    Registro reg;
    std::wstring carpeta = (raiz_ / c.carpeta).wstring();
    if (c.con_dll)
      carpeta = runtime(c.carpeta);
    else
      fs::create_directories(carpeta);
    reg.instalado(HKEY_LOCAL_MACHINE, kEstable, carpeta);
    auto r = crear();
    if (c.aceptada) {
      std::wstring sin_barra = carpeta;
      while (sin_barra.back() == L'\\') sin_barra.pop_back();
      llamado(r, sin_barra, L"0");
    } else {
      no_encontrado(r);
    }
  }
}

TEST_F(Cargador, UnCanalQueNoSirveDaPasoAlSiguiente) {
  Registro reg;
  reg.instalado(HKEY_LOCAL_MACHINE, kEstable, runtime(L"estable\\80.0.0.0"));
  auto beta = runtime(L"beta\\121.0.0.0");
  reg.instalado(HKEY_CURRENT_USER, kBeta, beta);
  auto canary = runtime(L"canary\\122.0.0.0");
  reg.instalado(HKEY_CURRENT_USER, kCanary, canary);
  llamado(crear(), beta, L"0");
}

TEST_F(Cargador, ElOrdenYLaSeleccionDeCanales) {
  Registro reg;
  auto estable = runtime(L"estable\\120.0.0.0");
  auto beta = runtime(L"beta\\121.0.0.0");
  auto dev = runtime(L"dev\\122.0.0.0");
  auto canary = runtime(L"canary\\123.0.0.0");
  reg.instalado(HKEY_LOCAL_MACHINE, kEstable, estable);
  reg.instalado(HKEY_LOCAL_MACHINE, kBeta, beta);
  reg.instalado(HKEY_CURRENT_USER, kDev, dev);
  reg.instalado(HKEY_CURRENT_USER, kCanary, canary);
  llamado(crear(), estable, L"0");
  {
    Variables v{{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}};
    llamado(crear(), canary, L"0");
  }
  {
    Variables v{{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}};
    llamado(crear(), canary, L"0");
  }
  {
    Variables v{{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0"}};
    llamado(crear(), estable, L"0");
  }
  {
    Variables v{{L"WEBVIEW2_RELEASE_CHANNELS", L"2,1"}};
    llamado(crear(), beta, L"0");
  }
  {
    Variables v{{L"WEBVIEW2_RELEASE_CHANNELS", L"3"}, {L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}};
    llamado(crear(), canary, L"0");
  }
  {
    // An entry that names no channel counts as the stable one.
    Variables v{{L"WEBVIEW2_RELEASE_CHANNELS", L"9"}};
    llamado(crear(), estable, L"0");
  }
  {
    Registro politica;
    politica.politica(HKEY_CURRENT_USER, L"ReleaseChannels", L"*", L"2");
    llamado(crear(), dev, L"0");
  }
}

TEST_F(Cargador, UnaCarpetaFijaGanaALoInstalado) {
  Registro reg;
  reg.instalado(HKEY_LOCAL_MACHINE, kEstable, runtime(L"instalado\\120.0.0.0"));
  auto fija = runtime(L"fija");
  {
    Variables v{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", fija}};
    llamado(crear(), fija, L"1");
  }
  {
    // A fixed folder without the DLL is not made up for by an installed runtime.
    Variables v{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", (raiz_ / L"vacia").wstring()}};
    no_encontrado(crear());
  }
  {
    // The browser's own folder is refused.
    auto edge = runtime(L"Microsoft\\Edge\\Application\\120.0.0.0");
    Variables v{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", edge}};
    auto r = crear();
    EXPECT_EQ(r.r, HRESULT_FROM_WIN32(ERROR_NOT_SUPPORTED));
    EXPECT_TRUE(r.llamada.empty());
  }
}

TEST_F(Cargador, UnaCarpetaFijaRelativaAlEjecutable) {
  wchar_t b[MAX_PATH];
  GetModuleFileNameW(nullptr, b, MAX_PATH);
  const fs::path junto = fs::path(b).parent_path();
  const std::wstring nombre = L"fija-" + std::to_wstring(GetCurrentProcessId());
  fs::create_directories(junto / nombre / L"EBWebView" / L"x64");
  fs::copy_file(DLL_RUNTIME, junto / nombre / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  {
    Variables v{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nombre}};
    llamado(crear(), (junto / nombre).wstring(), L"1");
  }
  std::error_code e;
  fs::remove_all(junto / nombre, e);
}

TEST_F(Cargador, LasPoliticasDelRegistroYLaVariableQueLasTapa) {
  Registro reg;
  auto por_politica = runtime(L"politica");
  auto por_variable = runtime(L"variable");
  reg.politica(HKEY_CURRENT_USER, L"BrowserExecutableFolder", L"cargador_test.exe", por_politica);
  llamado(crear(), por_politica, L"1");
  Variables v{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", por_variable}};
  llamado(crear(), por_variable, L"1");
}

TEST_F(Cargador, UnaDllSinPuntoDeEntrada) {
  Registro reg;
  reg.instalado(HKEY_CURRENT_USER, kEstable, runtime(L"rota\\120.0.0.0", DLL_SIN_ENTRADA));
  auto r = crear();
  EXPECT_EQ(r.r, HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND));
  EXPECT_TRUE(r.llamada.empty());
}

TEST_F(Cargador, CarpetaDeDatosYArgumentosDelEntorno) {
  Registro reg;
  auto carpeta = runtime(L"usuario\\120.0.0.0");
  reg.instalado(HKEY_CURRENT_USER, kEstable, carpeta);
  Variables v{{L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\otros datos"},
              {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--b --c"}};
  auto r = crear(L"C:\\datos", L"--a");
  llamado(r, carpeta, L"0");
  EXPECT_EQ(r.llamada[L"datos"], L"D:\\otros datos");
  EXPECT_EQ(r.llamada[L"args"], L"--a --b --c");
  EXPECT_EQ(crear(L"C:\\datos", L"").llamada[L"args"], L"--b --c");
}

}  // namespace
