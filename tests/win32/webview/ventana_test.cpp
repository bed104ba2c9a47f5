// The real zelto.exe with the stand-in runtime and interpreter, under Wine's null
// graphics driver: the window and its webview, the run events, a second start, the
// close; the missing runtime; a runtime found through the registry.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <optional>

#include "corrida.h"

namespace {

using namespace prueba;

// The run events of the trace, without the window and webview events.
std::vector<std::string> eventos(const std::string& traza) {
  std::vector<std::string> salida;
  std::istringstream s(traza);
  for (std::string l; std::getline(s, l);) {
    if (l.rfind("[shell] evento ", 0) != 0) continue;
    std::string e = l.substr(15);
    if (e != "window" && e != "webview") salida.push_back(e);
  }
  return salida;
}

Opciones sin_runtime() {
  Opciones o;
  o.con_runtime = false;
  return o;
}

SIZE cliente(HWND h) {
  RECT r{};
  GetClientRect(h, &r);
  return {r.right - r.left, r.bottom - r.top};
}

TEST(Ventana, LaVentanaSuVistaUnaSegundaCopiaYElCierre) {
  Corrida z;
  z.iniciar();
  HWND h = z.ventana();
  ASSERT_NE(h, nullptr) << z.traza();

  // The window: 1440 x 900 inside unless the screen is smaller (the null driver's
  // is 1024 x 768; the X11 test has a full-size screen), centred on the screen.
  SIZE c = cliente(h);
  const bool cabe = GetSystemMetrics(SM_CXSCREEN) >= 1600 && GetSystemMetrics(SM_CYSCREEN) >= 1000;
  if (cabe) {
    EXPECT_EQ(c.cx, 1440);
    EXPECT_EQ(c.cy, 900);
  }
  RECT w{};
  GetWindowRect(h, &w);
  EXPECT_NEAR((w.left + w.right) / 2.0, GetSystemMetrics(SM_CXSCREEN) / 2.0, 1.0);
  EXPECT_NEAR((w.top + w.bottom) / 2.0, GetSystemMetrics(SM_CYSCREEN) / 2.0, 1.0);

  // The webview: profile in the local data folder, our scheme, the window's colour,
  // the whole client area.
  ASSERT_TRUE(z.esperar_runtime("limites 0 0 " + std::to_string(c.cx) + " " + std::to_string(c.cy))) << z.traza();
  const std::string perfil = estrecho((datos_locales() / L"com.zelto.escritorio").wstring());
  EXPECT_EQ(z.linea_runtime("entorno "), "entorno tipo=1 comprobar=1 datos=" + perfil +
                                             " args=(nulo) idioma=(nulo) version=110.0.1587.40");
  EXPECT_TRUE(contiene(z.registro_runtime(), "esquema zelto autoridad=1 seguro=0 origenes=0"));
  EXPECT_TRUE(contiene(z.registro_runtime(), "fondo 255 3 3 9"));
  EXPECT_TRUE(contiene(z.registro_runtime(), "ajuste AreDevToolsEnabled 0"));
  EXPECT_TRUE(z.esperar_runtime("navegacion-iniciada zelto://localhost/index.html"));

  // The interpreter, started as the supervisor starts the panel server.
  ASSERT_TRUE(esperar([&] { return z.puerto() != 0; })) << z.traza();
  const auto interprete = z.registro_interprete();
  EXPECT_EQ(interprete[0], "inicio -m zelto.web.servidor --puerto " + std::to_string(z.puerto()) + " --con-app");
  EXPECT_EQ(interprete[1], "carpeta " + estrecho((z.app / L"codigo").wstring()));

  // Made smaller than its minimum, it stays at 960 x 640; the webview follows.
  SetWindowPos(h, nullptr, 0, 0, 500, 400, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  c = cliente(h);
  EXPECT_EQ(c.cx, 960);
  EXPECT_EQ(c.cy, 640);
  EXPECT_TRUE(z.esperar_runtime("limites 0 0 960 640"));

  // Minimised, the webview is hidden; a second start restores and focuses it.
  ShowWindow(h, SW_MINIMIZE);
  ASSERT_TRUE(esperar([&] { return IsIconic(h) != 0; }, 5));
  EXPECT_TRUE(z.esperar_runtime("visible 0"));
  const auto antes = std::chrono::steady_clock::now();
  PROCESS_INFORMATION segunda = z.iniciar({L"uno", L"dos tres"});
  auto codigo = z.esperar_fin(segunda, 10);
  const double segundos =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - antes).count();
  ASSERT_TRUE(codigo.has_value());
  EXPECT_EQ(*codigo, 0u);
  EXPECT_LT(segundos, 3.0);
  EXPECT_TRUE(z.esperar_traza("guardia: traspaso recibido, 3 argumentos")) << z.traza();
  EXPECT_TRUE(esperar([&] { return !IsIconic(h); }, 5));
  EXPECT_TRUE(esperar([&] { return GetForegroundWindow() == h; }, 5));
  EXPECT_TRUE(z.esperar_runtime("visible 1"));
  EXPECT_TRUE(Corrida::ventanas_de(segunda.dwProcessId, L"Zelto").empty());
  const auto despues = z.registro_interprete();
  EXPECT_EQ(std::count_if(despues.begin(), despues.end(), [](const std::string& l) { return l.rfind("inicio ", 0) == 0; }),
            1);

  // Closed as a window manager closes it: exit code 0, the server's input closed,
  // every object of the runtime released.
  PostMessageW(h, WM_SYSCOMMAND, SC_CLOSE, 0);
  codigo = z.esperar_fin(30);
  ASSERT_TRUE(codigo.has_value());
  EXPECT_EQ(*codigo, 0u) << z.traza();
  EXPECT_TRUE(z.esperar_interprete("fin-de-entrada", 5));
  EXPECT_TRUE(z.esperar_runtime("cerrar", 5));
  EXPECT_TRUE(z.esperar_runtime("vivos 0", 5)) << z.linea_runtime("vivos");

  // The run events, as the other backend delivers them.
  const std::string traza = z.traza();
  EXPECT_EQ(eventos(traza), (std::vector<std::string>{"ready", "exit-requested", "exit"})) << traza;
  EXPECT_LT(traza.find("[shell] evento exit\n"), traza.find("guardia: soltada"));
}

std::wstring clase_de(HWND h) {
  wchar_t c[64] = {};
  GetClassNameW(h, c, 64);
  return c;
}

std::vector<HWND> hijas(HWND padre) {
  std::vector<HWND> v;
  EnumChildWindows(
      padre,
      [](HWND h, LPARAM l) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&v));
  return v;
}

std::wstring texto_de(HWND h) {
  wchar_t t[512] = {};
  GetWindowTextW(h, t, 512);
  return t;
}

TEST(Ventana, SinRuntimeElDialogoYLuegoElFallo) {
  NavegadorGrabado navegador;
  const std::string pagina = "https://developer.microsoft.com/microsoft-edge/webview2#download-section";
  const long antes = NavegadorGrabado::veces(pagina);
  Corrida z(sin_runtime());
  PROCESS_INFORMATION p = z.iniciar();

  HWND dialogo = nullptr;
  ASSERT_TRUE(esperar([&] {
    for (HWND h : Corrida::ventanas_de(p.dwProcessId, L"WebView2 Runtime"))
      if (clase_de(h) == L"#32770" && IsWindowVisible(h)) dialogo = h;
    return dialogo != nullptr;
  })) << z.traza();
  HWND enlace = nullptr, aceptar = nullptr;
  bool con_texto = false;
  for (HWND h : hijas(dialogo)) {
    if (texto_de(h) == L"Could not find the WebView2 Runtime.") con_texto = true;
    if (clase_de(h) == L"SysLink") enlace = h;
    if (GetDlgCtrlID(h) == IDOK) aceptar = h;
  }
  EXPECT_TRUE(con_texto);
  ASSERT_NE(enlace, nullptr);
  ASSERT_NE(aceptar, nullptr);
  // No window "Zelto", no server.
  EXPECT_TRUE(Corrida::ventanas_de(p.dwProcessId, L"Zelto").empty());

  // The link, clicked, reaches the default browser once.
  PostMessageW(enlace, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
  PostMessageW(enlace, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
  EXPECT_TRUE(esperar([&] { return NavegadorGrabado::veces(pagina) == antes + 1; })) << z.traza();

  // Dismissed: the setup step fails, and with it the start.
  SendMessageW(aceptar, BM_CLICK, 0, 0);
  auto codigo = z.esperar_fin(p, 20);
  ASSERT_TRUE(codigo.has_value());
  EXPECT_EQ(*codigo, 0xC0000409u);  // the fast-fail of a fatal failure
  const std::string traza = z.traza();
  EXPECT_NE(traza.find("Failed to setup app: the WebView2 Runtime was not found (HRESULT 0x80070002)\n"),
            std::string::npos)
      << traza;
  EXPECT_EQ(traza.find("evento ready"), std::string::npos);
  EXPECT_TRUE(z.registro_interprete().empty()) << "the server was started";
  EXPECT_TRUE(z.registro_runtime().empty());
  EXPECT_EQ(NavegadorGrabado::veces(pagina), antes + 1);
}

TEST(Ventana, UnRuntimeInstaladoSeEncuentraPorElRegistro) {
  Corrida z(sin_runtime());
  const fs::path instalado = z.raiz / L"EdgeWebView" / L"120.0.2210.91";
  fs::create_directories(instalado / L"EBWebView" / L"x64");
  fs::copy_file(z.runtime / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll",
                instalado / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  const std::wstring clave = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
  HKEY h = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, clave.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &h,
                            nullptr),
            ERROR_SUCCESS);
  const std::wstring valor = instalado.wstring();
  RegSetValueExW(h, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(valor.c_str()),
                 static_cast<DWORD>((valor.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(h);

  z.iniciar();
  HWND v = z.ventana();
  EXPECT_NE(v, nullptr) << z.traza();
  EXPECT_TRUE(z.esperar_runtime("navegacion-iniciada zelto://localhost/index.html")) << z.traza();
  // Closing while the server still starts would leave it to the race the
  // supervisor accepts; this test is about the runtime's lookup.
  EXPECT_TRUE(esperar([&] { return z.puerto() != 0; })) << z.traza();
  EXPECT_EQ(z.linea_runtime("entorno ").rfind("entorno tipo=0 ", 0), 0u) << z.linea_runtime("entorno ");
  if (v != nullptr) PostMessageW(v, WM_SYSCOMMAND, SC_CLOSE, 0);
  auto codigo = z.esperar_fin(30);
  RegDeleteKeyExW(HKEY_CURRENT_USER, clave.c_str(), KEY_WOW64_32KEY, 0);
  ASSERT_TRUE(codigo.has_value());
  EXPECT_EQ(*codigo, 0u);
  EXPECT_TRUE(z.esperar_runtime("vivos 0", 5)) << z.linea_runtime("vivos");
}

}  // namespace
