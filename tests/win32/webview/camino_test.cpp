// The whole road under Wine, through the real zelto.exe with the stand-in runtime and
// interpreter: the splash page from the asset table, the hand-off and the five-second
// fallback to the panel, the failure report, the navigation and new-window policy,
// downloads, and page calls.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <thread>

#include "corrida.h"

namespace {

using namespace prueba;

// The Explorer windows a reveal opened: processes started by `padre`, each ended
// once counted.
class Exploradores {
public:
  explicit Exploradores(DWORD padre) : padre_(padre) {}
  std::size_t contar() {
    HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (foto == INVALID_HANDLE_VALUE) return vistos_.size();
    PROCESSENTRY32W p{};
    p.dwSize = sizeof p;
    for (BOOL hay = Process32FirstW(foto, &p); hay; hay = Process32NextW(foto, &p)) {
      if (p.th32ParentProcessID != padre_ || lstrcmpiW(p.szExeFile, L"explorer.exe") != 0) continue;
      if (!vistos_.insert(p.th32ProcessID).second) continue;
      if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, p.th32ProcessID)) {
        TerminateProcess(h, 0);
        WaitForSingleObject(h, 5000);
        CloseHandle(h);
      }
    }
    CloseHandle(foto);
    return vistos_.size();
  }

private:
  DWORD padre_;
  std::set<DWORD> vistos_;
};

std::string json_texto(const std::string& s) { return nlohmann::json(s).dump(); }

TEST(Camino, DeLaPaginaDeCargaAlPanelConSuPoliticaDescargasYLlamadas) {
  NavegadorGrabado navegador;
  // Downloads land in the prefix's own Downloads folder.
  const fs::path bajadas = descargas();
  fs::create_directories(bajadas);
  for (const wchar_t* n : {L"informe.pdf", L"informe (1).pdf", L"informe (2).pdf", L"roto.pdf"}) {
    std::error_code e;
    fs::remove(bajadas / n, e);
  }

  Corrida z;
  z.iniciar();
  ASSERT_NE(z.ventana(), nullptr) << z.traza();

  // The splash page, from the asset table, once the pages' script is in place.
  const std::string splash = "zelto://localhost/index.html";
  ASSERT_TRUE(z.esperar_runtime("documento " + splash + " scripts=1")) << z.traza();
  auto rt = z.registro_runtime();
  EXPECT_TRUE(contiene(rt, "filtro zelto://* 0"));
  EXPECT_LT(indice(rt, "script-documento 1"), indice(rt, "navegar " + splash));
  EXPECT_TRUE(contiene(rt, "recurso " + splash +
                               " estado=200 razon=OK cabeceras=Content-Type: text/html cuerpo=5454 archivo=recurso-1.bin"))
      << z.linea_runtime("recurso ");
  EXPECT_EQ(leer(z.carpeta_runtime / "recurso-1.bin"), leer(fs::path(ZELTO_FUENTE) / "cargando" / "index.html"));
  EXPECT_TRUE(z.esperar_traza("navegacion allow " + splash + "\n"));
  EXPECT_TRUE(z.esperar_traza("carga confirmada principal " + splash + "\n"));
  const std::string script = leer(z.carpeta_runtime / "script-documento-1.js");
  EXPECT_NE(script.find("window.chrome.webview"), std::string::npos);
  EXPECT_NE(script.find("messageHandlers"), std::string::npos);

  // A page call from the splash page, as its call function posts it, and what the
  // page sent when it is not a call.
  struct Llamada {
    std::string id, mensaje, error;
  };
  const Llamada llamadas[] = {
      {"1", R"({"zeltoLlamada":1,"mensaje":{"cmd":"core:app|version"}})", "Command core:app|version not allowed by ACL"},
      {"2", R"({"zeltoLlamada":2,"mensaje":"hola"})", R"(Command "hola" not allowed by ACL)"},
      {"3", R"({"zeltoLlamada":3})", "Command undefined not allowed by ACL"},
      {"4", R"({"zeltoLlamada":4,"mensaje":{"cmd":5,"a":[1,"ñ"]}})",
       R"(Command {"cmd":5,"a":[1,"ñ"]} not allowed by ACL)"},
  };
  for (const auto& l : llamadas) {
    z.ordenar("mensaje " + l.mensaje);
    const std::string& id = l.id;
    EXPECT_TRUE(z.esperar_runtime("respuesta-mensaje {\"zeltoRespuesta\":" + id + ",\"error\":" + json_texto(l.error) +
                                  "}"))
        << l.mensaje << "\n" << z.linea_runtime("respuesta-mensaje");
  }
  EXPECT_TRUE(z.esperar_traza("llamada principal rechazada: Command core:app|version not allowed by ACL\n"));

  // The server listens: the hand-off script, exactly, in the page that committed.
  ASSERT_TRUE(esperar([&] { return z.puerto() != 0; })) << z.traza();
  const std::string panel = "http://127.0.0.1:" + std::to_string(z.puerto()) + "/";
  const std::string entrega = "ejecutar window.__zeltoDestino = \"" + panel + "\"; window.entrar && window.entrar()";
  ASSERT_TRUE(z.esperar_runtime(entrega)) << z.traza();
  rt = z.registro_runtime();
  EXPECT_LT(indice(rt, "documento " + splash, true), indice(rt, entrega));
  // No script ran before the first page committed, and frames are nobody's to ask.
  EXPECT_LT(indice(rt, "documento " + splash, true), indice(rt, "ejecutar ", true));
  EXPECT_FALSE(contiene(rt, "escucha-marcos"));

  // The stand-in runs no page script, so five seconds later the supervisor itself
  // navigates to the panel, the policy allows it and the panel server sees it.
  ASSERT_TRUE(z.esperar_runtime("navegar " + panel, 15)) << z.traza();
  EXPECT_TRUE(z.esperar_traza("direccion principal " + splash + "\n"));
  EXPECT_TRUE(z.esperar_interprete("peticion GET / HTTP/1.1"));
  ASSERT_TRUE(z.esperar_runtime("documento " + panel + " scripts=1")) << z.traza();
  EXPECT_TRUE(z.esperar_traza("navegacion allow " + panel + "\n"));

  // A page call from the panel.
  z.ordenar(R"(mensaje {"zeltoLlamada":9,"mensaje":{"cmd":"core:window|set_title","title":"Otro"}})");
  EXPECT_TRUE(z.esperar_runtime(
      R"(respuesta-mensaje {"zeltoRespuesta":9,"error":"Command core:window|set_title not allowed by ACL"})"));

  // From the panel: web and mail links go to the default handler, once each; a file
  // and another loopback port are refused (the second handed to the browser).
  struct Destino {
    std::string direccion;
    bool al_navegador;
  };
  const std::string otro_puerto = "http://127.0.0.1:" + std::to_string(z.puerto() == 9 ? 10 : 9) + "/";
  const Destino destinos[] = {
      {"https://example.com/a?b=1", true},
      {"mailto:a@b.c", true},
      {"file:///C:/windows/win.ini", false},
      {otro_puerto, true},
  };
  for (const auto& d : destinos) {
    const long antes = NavegadorGrabado::veces(d.direccion);
    z.ordenar("navegar " + d.direccion);
    EXPECT_TRUE(z.esperar_runtime("navegacion-cancelada " + d.direccion)) << d.direccion;
    EXPECT_TRUE(z.esperar_traza("navegacion refuse " + d.direccion + "\n")) << d.direccion;
    if (d.al_navegador) {
      EXPECT_TRUE(esperar([&] { return NavegadorGrabado::veces(d.direccion) == antes + 1; })) << d.direccion;
    }
    EXPECT_FALSE(contiene(z.registro_runtime(), "documento " + d.direccion + " scripts=1")) << d.direccion;
  }
  // window.open of an https address: handled, to the browser once, no window.
  const std::string nueva = "https://example.com/nueva";
  const long antes = NavegadorGrabado::veces(nueva);
  z.ordenar("ventana " + nueva);
  EXPECT_TRUE(z.esperar_runtime("ventana-manejada " + nueva));
  EXPECT_TRUE(esperar([&] { return NavegadorGrabado::veces(nueva) == antes + 1; })) << NavegadorGrabado::veces(nueva);
  EXPECT_FALSE(contiene(z.registro_runtime(), "ventana-abierta " + nueva));
  EXPECT_EQ(Corrida::ventanas_de(z.primera_.dwProcessId, L"Zelto").size(), 1u);
  // Still on the panel.
  EXPECT_EQ(z.registro_runtime().back().rfind("ventana-manejada", 0), 0u);
  // An address that does not parse: a new window for it is denied without asking,
  // a navigation to it is not the handler's to judge and goes ahead.
  const std::string rota = "http://exa mple.com/";
  z.ordenar("ventana " + rota);
  EXPECT_TRUE(z.esperar_runtime("ventana-manejada " + rota));
  z.ordenar("navegar " + rota);
  EXPECT_TRUE(z.esperar_traza("navegacion sin-analizar " + rota + "\n"));
  EXPECT_TRUE(z.esperar_runtime("navegacion-completada " + rota + " exito=0"));
  EXPECT_FALSE(contiene(z.registro_runtime(), "navegacion-cancelada " + rota));
  EXPECT_EQ(NavegadorGrabado::veces(rota), 0);

  // Downloads into the Downloads folder, none overwritten; each success revealed.
  Exploradores exploradores(z.primera_.dwProcessId);
  const std::pair<std::string, const wchar_t*> bajadas_pedidas[] = {
      {"uno", L"informe.pdf"}, {"dos", L"informe (1).pdf"}, {"tres", L"informe (2).pdf"}};
  std::size_t reveladas = 0;
  for (const auto& [bytes, nombre] : bajadas_pedidas) {
    z.ordenar("descargar " + panel + "informe.pdf informe.pdf " + bytes);
    const std::string ruta = estrecho((bajadas / nombre).wstring());
    ASSERT_TRUE(z.esperar_traza("descarga terminada " + panel + "informe.pdf exito=1 ruta=" + ruta + "\n"))
        << z.traza();
    EXPECT_TRUE(contiene(z.registro_runtime(), "descarga-destino " + panel + "informe.pdf " + ruta + " manejada=1"));
    EXPECT_EQ(leer(bajadas / nombre), bytes);
    // Each reveal starts an Explorer, ended here before the next one.
    ++reveladas;
    EXPECT_TRUE(esperar([&] { return exploradores.contar() == reveladas; }, 10)) << exploradores.contar();
  }
  // A failed one leaves nothing and shows nothing.
  z.ordenar("descargar-fallo " + panel + "roto.pdf roto.pdf");
  ASSERT_TRUE(z.esperar_traza("descarga terminada " + panel + "roto.pdf exito=0")) << z.traza();
  EXPECT_FALSE(fs::exists(bajadas / L"roto.pdf"));
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(exploradores.contar(), 3u);

  // An address of our scheme that is not in the asset table: 404 and no body.
  z.ordenar("navegar zelto://localhost/no-existe.html");
  EXPECT_TRUE(z.esperar_runtime(
      "recurso zelto://localhost/no-existe.html estado=404 razon=Not Found cabeceras= cuerpo=ninguno archivo=recurso-2.bin"))
      << z.linea_runtime("recurso zelto://localhost/no");

  PostMessageW(z.ventana(), WM_SYSCOMMAND, SC_CLOSE, 0);
  auto codigo = z.esperar_fin(30);
  ASSERT_TRUE(codigo.has_value());
  EXPECT_EQ(*codigo, 0u) << z.traza();
  EXPECT_TRUE(z.esperar_interprete("fin-de-entrada", 5));
  EXPECT_TRUE(z.esperar_runtime("vivos 0", 5)) << z.linea_runtime("vivos");
  for (const wchar_t* n : {L"informe.pdf", L"informe (1).pdf", L"informe (2).pdf"}) {
    std::error_code e;
    fs::remove(bajadas / n, e);
  }
}

TEST(Camino, UnServidorQueSaleAntesDeEscucharSeInformaEnLaPagina) {
  Opciones o;
  o.modo_interprete = "salir:1";
  Corrida z(o);
  z.iniciar();
  ASSERT_NE(z.ventana(), nullptr) << z.traza();
  const std::string log = estrecho((z.datos / L"logs" / L"app-servidor.log").wstring());
  const std::string informe = "ejecutar mostrarError(" + json_texto("El servidor se ha cerrado al arrancar (exit code: 1).") +
                              ", " + json_texto("Detalles en " + log) + ")";
  ASSERT_TRUE(z.esperar_runtime(informe)) << z.linea_runtime("ejecutar") << "\n" << z.traza();
  // Its backslashes doubled, as JSON writes them.
  EXPECT_NE(informe.find("\\\\logs\\\\app-servidor.log"), std::string::npos);
  auto rt = z.registro_runtime();
  EXPECT_LT(indice(rt, "documento zelto://localhost/index.html", true), indice(rt, informe));
  PostMessageW(z.ventana(), WM_SYSCOMMAND, SC_CLOSE, 0);
  auto codigo = z.esperar_fin(30);
  ASSERT_TRUE(codigo.has_value());
  EXPECT_EQ(*codigo, 0u);
  EXPECT_TRUE(z.esperar_runtime("vivos 0", 5)) << z.linea_runtime("vivos");
}

}  // namespace
