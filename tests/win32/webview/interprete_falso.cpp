// A stand-in for the bundled interpreter, placed as python\python.exe beside
// zelto.exe in the end-to-end tests. Started as the supervisor starts the panel
// server (-m zelto.web.servidor --puerto N --con-app), it serves a tiny page on
// 127.0.0.1:N until its standard input ends. It writes what happened, a line each,
// to the file ZELTO_INTERPRETE_REGISTRO names; ZELTO_INTERPRETE_MODO=salir:N makes
// it exit with N before listening.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

std::mutex cerrojo;

std::string utf8(const wchar_t* w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w, -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, w, -1, s.data(), n, nullptr, nullptr);
  return s;
}

void anotar(const std::string& linea) {
  std::lock_guard bloqueo(cerrojo);
  const wchar_t* ruta = _wgetenv(L"ZELTO_INTERPRETE_REGISTRO");
  if (ruta == nullptr) return;
  HANDLE h = CreateFileW(ruta, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::string l = linea + "\n";
  DWORD escrito = 0;
  WriteFile(h, l.data(), static_cast<DWORD>(l.size()), &escrito, nullptr);
  CloseHandle(h);
}

constexpr char kPagina[] = "<!doctype html><html><head><title>panel</title></head><body>panel</body></html>";

void atender(SOCKET s) {
  std::string pedido;
  char b[2048];
  while (pedido.find("\r\n\r\n") == std::string::npos) {
    int n = recv(s, b, sizeof b, 0);
    if (n <= 0) break;
    pedido.append(b, static_cast<std::size_t>(n));
  }
  std::string linea = pedido.substr(0, pedido.find("\r\n"));
  if (!linea.empty()) anotar("peticion " + linea);
  std::string respuesta = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                          std::to_string(sizeof kPagina - 1) + "\r\nConnection: close\r\n\r\n" + kPagina;
  send(s, respuesta.data(), static_cast<int>(respuesta.size()), 0);
  shutdown(s, SD_SEND);
  closesocket(s);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::string args;
  int puerto = 0;
  for (int i = 1; i < argc; ++i) {
    args += (i > 1 ? " " : "") + utf8(argv[i]);
    if (std::wstring(argv[i]) == L"--puerto" && i + 1 < argc) puerto = _wtoi(argv[i + 1]);
  }
  wchar_t carpeta[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, carpeta);
  anotar("inicio " + args);
  anotar("carpeta " + utf8(carpeta));

  const wchar_t* modo = _wgetenv(L"ZELTO_INTERPRETE_MODO");
  if (modo != nullptr && std::wstring(modo).rfind(L"salir:", 0) == 0) {
    int codigo = _wtoi(modo + 6);
    anotar("salida " + std::to_string(codigo));
    return codigo;
  }

  WSADATA datos;
  WSAStartup(MAKEWORD(2, 2), &datos);
  SOCKET escucha = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in direccion{};
  direccion.sin_family = AF_INET;
  direccion.sin_port = htons(static_cast<u_short>(puerto));
  direccion.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (escucha == INVALID_SOCKET || bind(escucha, reinterpret_cast<sockaddr*>(&direccion), sizeof direccion) != 0 ||
      listen(escucha, 16) != 0) {
    anotar("sin-escucha " + std::to_string(WSAGetLastError()));
    return 3;
  }
  anotar("escuchando " + std::to_string(puerto));
  std::thread([escucha] {
    for (;;) {
      SOCKET s = accept(escucha, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      std::thread(atender, s).detach();
    }
  }).detach();

  // Like the real server: the program stops it by closing our input.
  char b[256];
  DWORD n = 0;
  HANDLE entrada = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(entrada, b, sizeof b, &n, nullptr) && n > 0) {
  }
  anotar("fin-de-entrada");
  closesocket(escucha);
  return 0;
}
