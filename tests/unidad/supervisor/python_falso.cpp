// Stands in for the bundled interpreter: reports on standard output how it was
// started (arguments, working folder, environment, standard handles), writes one line
// to standard error, then does what ZELTO_PRUEBA_MODO asks:
//   eof (default)  read standard input to its end, then exit 0
//   eof-lento      the same, but exit 1.5 s after the end of input
//   ignorar        never exit by itself
//   salir:N        exit with code N at once
//   escuchar       listen on 127.0.0.1 at the --puerto argument, then as eof; exit 3
//                  at once when the port cannot be had, as a real server would
//   escuchar-insistente  try to listen there every 50 ms until it can, then as eof
// With ZELTO_PRUEBA_AJENO set (Windows: a handle value of the parent's), it writes to
// that handle, to show whether it was inherited.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "plataforma/sistema/red.h"

#ifdef _WIN32
#include <windows.h>

#include "plataforma/sistema/texto.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
extern char** environ;
#endif

namespace {

void linea(const std::string& texto) {
  std::fputs((texto + "\n").c_str(), stdout);
  std::fflush(stdout);
}

#ifdef _WIN32
std::string utf8(const wchar_t* w) {
  std::wstring_view v(w);
  return sistema::utf8_de_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(v.data()), v.size()));
}

std::string tipo(DWORD cual) {
  switch (GetFileType(GetStdHandle(cual))) {
    case FILE_TYPE_PIPE: return "tuberia";
    case FILE_TYPE_DISK: return "archivo";
    default: return "otro";
  }
}

void informar(int, char**) {
  linea("linea=" + utf8(GetCommandLineW()));
  linea("carpeta=" + utf8(std::filesystem::current_path().c_str()));
  if (wchar_t* bloque = GetEnvironmentStringsW()) {
    for (const wchar_t* p = bloque; *p != L'\0'; p += std::wstring_view(p).size() + 1) linea("entorno=" + utf8(p));
    FreeEnvironmentStringsW(bloque);
  }
  linea("entrada=" + tipo(STD_INPUT_HANDLE));
  linea("salida=" + tipo(STD_OUTPUT_HANDLE));
  linea("error=" + tipo(STD_ERROR_HANDLE));
  if (const char* ajeno = std::getenv("ZELTO_PRUEBA_AJENO")) {
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(std::strtoll(ajeno, nullptr, 10)));
    DWORD escrito = 0;
    WriteFile(h, "heredado\n", 9, &escrito, nullptr);
  }
}
#else
std::string tipo(int fd) {
  struct stat datos{};
  if (fstat(fd, &datos) != 0) return "cerrado";
  if (S_ISFIFO(datos.st_mode)) return "tuberia";
  if (S_ISREG(datos.st_mode)) return "archivo";
  return "otro";
}

void informar(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) linea(std::string("arg=") + argv[i]);
  linea("carpeta=" + std::filesystem::current_path().string());
  for (char** e = environ; *e != nullptr; ++e) linea(std::string("entorno=") + *e);
  linea("entrada=" + tipo(0));
  linea("salida=" + tipo(1));
  linea("error=" + tipo(2));
  std::string abiertos;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || std::atoi(e->d_name) == dirfd(d)) continue;
      abiertos += std::string(abiertos.empty() ? "" : ",") + e->d_name;
    }
    closedir(d);
  }
  linea("descriptores=" + abiertos);
}
#endif

bool escuchar(std::optional<sistema::Escucha>& escucha, std::uint16_t puerto) {
  auto e = sistema::abrir_escucha(puerto);
  if (e) escucha.emplace(std::move(*e));
  return escucha.has_value();
}

void hasta_el_fin_de_la_entrada() {
  char buffer[256];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
}

}  // namespace

int main(int argc, char** argv) {
  linea("inicio");
  informar(argc, argv);
  std::fputs("por-error\n", stderr);
  std::fflush(stderr);

  const char* m = std::getenv("ZELTO_PRUEBA_MODO");
  std::string modo = m != nullptr ? m : "eof";
  std::optional<sistema::Escucha> escucha;
  if (modo == "escuchar" || modo == "escuchar-insistente") {
    std::uint16_t puerto = 0;
    for (int i = 1; i + 1 < argc; ++i)
      if (std::string(argv[i]) == "--puerto") puerto = static_cast<std::uint16_t>(std::atoi(argv[i + 1]));
    while (!escuchar(escucha, puerto)) {
      if (modo == "escuchar") {
        linea("sin-escucha");
        std::_Exit(3);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    linea("escuchando");
  }
  linea("listo");

  if (modo.rfind("salir:", 0) == 0) std::_Exit(static_cast<int>(std::strtoul(modo.c_str() + 6, nullptr, 10)));
  if (modo == "ignorar")
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  hasta_el_fin_de_la_entrada();
  linea("fin-de-entrada");
  if (modo == "eof-lento") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  return 0;
}
