// Stands in for a mail program registered as `"argumentos.exe" /m "%1"`: appends the
// arguments it was given to argumentos.txt beside it, one call a line, each argument
// between brackets, so that a split address shows.
#include <windows.h>
#include <shellapi.h>

#include <string>

namespace {

std::string utf8(const wchar_t* texto) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, texto, -1, nullptr, 0, nullptr, nullptr);
  std::string salida(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, texto, -1, salida.data(), n, nullptr, nullptr);
  return salida;
}

}  // namespace

int main() {
  int cuantos = 0;
  wchar_t** argumentos = CommandLineToArgvW(GetCommandLineW(), &cuantos);
  if (argumentos == nullptr) return 1;
  std::string linea;
  for (int i = 1; i < cuantos; ++i) linea += "[" + utf8(argumentos[i]) + "]";
  linea += "\n";
  LocalFree(argumentos);

  std::wstring ruta(MAX_PATH, L'\0');
  ruta.resize(GetModuleFileNameW(nullptr, ruta.data(), static_cast<DWORD>(ruta.size())));
  ruta = ruta.substr(0, ruta.find_last_of(L'\\') + 1) + L"argumentos.txt";
  HANDLE archivo = CreateFileW(ruta.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (archivo == INVALID_HANDLE_VALUE) return 1;
  DWORD escritos = 0;
  WriteFile(archivo, linea.data(), static_cast<DWORD>(linea.size()), &escritos, nullptr);
  CloseHandle(archivo);
  return 0;
}
