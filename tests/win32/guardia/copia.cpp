// A copy of the program reduced to its guard, driven by the test through its
// environment: ZELTO_GUARDIA_ID (the application identifier), ZELTO_GUARDIA_REGISTRO
// (where each hand-over received is appended) and ZELTO_GUARDIA_EVENTO (the prefix of
// two named events the test sets: "-salida" delivers the exit event, "-fin" ends).
// A handing-over copy ends with 0 right after the plugin decides, as the shell does.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "plataforma/shell/guardia.h"
#include "plataforma/shell/interno.h"
#include "plataforma/sistema/texto.h"

namespace {

std::string variable(const char* nombre) {
  const char* v = std::getenv(nombre);
  return v ? v : "";
}

std::wstring ancho(const std::string& s) {
  std::u16string u = sistema::utf16_de_utf8(s);
  return std::wstring(u.begin(), u.end());
}

std::string hex(const std::string& s) {
  static const char* const cifras = "0123456789abcdef";
  std::string salida = "=";
  for (unsigned char c : s) {
    salida += cifras[c >> 4];
    salida += cifras[c & 15];
  }
  return salida;
}

// One line per hand-over: "T" and then each piece in hex, the folder first.
void anotar(const std::string& registro, const std::string& linea) {
  FILE* f = _wfopen(ancho(registro).c_str(), L"ab");
  if (f == nullptr) return;
  std::fwrite(linea.data(), 1, linea.size(), f);
  std::fclose(f);
}

}  // namespace

int main() {
  std::string registro = variable("ZELTO_GUARDIA_REGISTRO");
  std::string evento = variable("ZELTO_GUARDIA_EVENTO");
  shell::App app;
  app.interno().contexto.emplace();
  app.interno().contexto->configuracion.identificador = variable("ZELTO_GUARDIA_ID");
  auto guardia = shell::guardia_instancia([registro](const shell::App&, std::vector<std::string> argumentos,
                                                      std::string carpeta) {
    std::string linea = "T " + hex(carpeta);
    for (const auto& a : argumentos) linea += " " + hex(a);
    anotar(registro, linea + "\n");
  });
  if (guardia->iniciar(app) == shell::Plugin::Decision::TerminarProceso) {
    std::fflush(nullptr);
    return 0;
  }

  HANDLE eventos[2] = {OpenEventW(SYNCHRONIZE, FALSE, ancho(evento + "-salida").c_str()),
                       OpenEventW(SYNCHRONIZE, FALSE, ancho(evento + "-fin").c_str())};
  if (eventos[0] == nullptr || eventos[1] == nullptr) return 3;
  bool salida_entregada = false;
  for (;;) {
    // Once the exit event is delivered only the end is waited for, as the program
    // waits for its server then.
    DWORD cuantos = salida_entregada ? 1 : 2;
    HANDLE* esperados = salida_entregada ? &eventos[1] : eventos;
    DWORD r = MsgWaitForMultipleObjects(cuantos, esperados, FALSE, INFINITE, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0 + cuantos) {
      MSG m;
      while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    } else if (!salida_entregada && r == WAIT_OBJECT_0) {
      guardia->al_evento(app, shell::Salida{});
      salida_entregada = true;
    } else if (r == WAIT_OBJECT_0 + cuantos - 1) {
      std::fflush(nullptr);
      return 0;
    } else {
      return 4;
    }
  }
}
