// Showing a file in Explorer: how the path is read, and a real call.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "plataforma/sistema/abrir.h"

namespace sistema::interno {
// Declared here rather than taken from a header, so these signatures must match the definitions
// exactly or the tests fail to link.
std::expected<std::wstring, std::string> ruta_plana(const std::filesystem::path& ruta);
std::optional<std::wstring> carpeta_de(std::wstring_view ruta);
}  // namespace sistema::interno

namespace fs = std::filesystem;
using sistema::interno::carpeta_de;
using sistema::interno::ruta_plana;

namespace {

// The `\\?\` prefix is dropped only when the plain form names the same file. Reserved device
// names, a trailing dot or space, `..`, a doubled separator, a forward slash, an over-long path
// and a volume name all keep the input untouched.
TEST(RutaPlana, FormaAbsolutaSinPrefijoLiteralCuandoSignificaLoMismo) {
  struct Caso {
    std::wstring entrada, esperada;
  };
  // 3 + 300 + 6 = 309 characters, past the 260-character limit of plain paths, so this one only
  // works with the prefix.
  const std::wstring larga = L"C:\\" + std::wstring(300, L'a') + L"\\b.txt";
  const Caso casos[] = {
      {L"C:\\a\\b.txt", L"C:\\a\\b.txt"},
      {L"C:\\a\\..\\b.txt", L"C:\\b.txt"},
      {L"C:/a/./b.txt", L"C:\\a\\b.txt"},
      {L"\\\\?\\C:\\a\\b.txt", L"C:\\a\\b.txt"},
      {L"\\\\?\\c:\\a b\\b.txt", L"c:\\a b\\b.txt"},
      {L"\\\\?\\UNC\\servidor\\recurso\\b.txt", L"\\\\servidor\\recurso\\b.txt"},
      // Read without the prefix, each of these would name something else.
      {L"\\\\?\\C:\\a\\con.txt", L"\\\\?\\C:\\a\\con.txt"},
      {L"\\\\?\\C:\\a\\LPT1", L"\\\\?\\C:\\a\\LPT1"},
      {L"\\\\?\\C:\\a\\b.", L"\\\\?\\C:\\a\\b."},
      {L"\\\\?\\C:\\a\\b ", L"\\\\?\\C:\\a\\b "},
      {L"\\\\?\\C:\\a\\..\\b.txt", L"\\\\?\\C:\\a\\..\\b.txt"},
      {L"\\\\?\\C:\\a\\\\b.txt", L"\\\\?\\C:\\a\\\\b.txt"},
      {L"\\\\?\\C:\\a/b.txt", L"\\\\?\\C:\\a/b.txt"},
      {L"\\\\?\\" + larga, L"\\\\?\\" + larga},
      {L"\\\\?\\Volume{0}\\b.txt", L"\\\\?\\Volume{0}\\b.txt"},
  };
  for (const auto& c : casos) {
    auto r = ruta_plana(c.entrada);
    // Each message names the failing input, narrowed through fs::path, so a failure inside the
    // loop points at its case.
    ASSERT_TRUE(r.has_value()) << fs::path(c.entrada).string();
    EXPECT_EQ(*r, c.esperada) << fs::path(c.entrada).string();
  }
  // A relative path is made absolute against the working folder.
  auto relativa = ruta_plana(L"x.txt");
  ASSERT_TRUE(relativa.has_value());
  // Compared as paths, so the result must be the working folder joined with `x.txt`.
  EXPECT_EQ(fs::path(*relativa), fs::current_path() / L"x.txt");
}

TEST(RutaPlana, VaciaOConNuloFalla) {
  EXPECT_FALSE(ruta_plana(fs::path()).has_value());
  // The explicit length keeps the embedded NUL and the characters after it in the string; without
  // it the string would end at `C:\a`.
  EXPECT_FALSE(ruta_plana(std::wstring(L"C:\\a\0b.txt", 11)).has_value());
}

// A trailing separator is ignored when finding the parent. The parent of a file directly under a
// drive or share keeps its trailing backslash. A root, a bare share or a relative name has no
// parent and gives nullopt.
TEST(CarpetaDe, LaCarpetaQueContieneLaRuta) {
  struct Caso {
    std::wstring ruta;
    std::optional<std::wstring> carpeta;
  };
  const Caso casos[] = {
      {L"C:\\a\\b.txt", L"C:\\a"},
      {L"C:\\a\\b\\", L"C:\\a"},
      {L"C:\\b.txt", L"C:\\"},
      {L"C:\\", std::nullopt},
      {L"\\\\servidor\\recurso\\b.txt", L"\\\\servidor\\recurso\\"},
      {L"\\\\servidor\\recurso", std::nullopt},
      {L"\\\\?\\C:\\a\\con.txt", L"\\\\?\\C:\\a"},
      {L"\\\\?\\C:\\", std::nullopt},
      {L"b.txt", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(carpeta_de(c.ruta), c.carpeta) << fs::path(c.ruta).string();
}

// The Explorer processes this test started (Wine starts one per call).
std::set<DWORD> explorers_propios() {
  std::set<DWORD> ids;
  // Scans every process, keeping only `explorer.exe` children of this process, compared
  // case-insensitively. If the snapshot fails, the set is empty.
  HANDLE foto = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (foto == INVALID_HANDLE_VALUE) return ids;
  PROCESSENTRY32W p{};
  // Process32FirstW rejects the structure unless dwSize is set first.
  p.dwSize = sizeof p;
  for (BOOL hay = Process32FirstW(foto, &p); hay; hay = Process32NextW(foto, &p))
    if (p.th32ParentProcessID == GetCurrentProcessId() && lstrcmpiW(p.szExeFile, L"explorer.exe") == 0)
      ids.insert(p.th32ProcessID);
  CloseHandle(foto);
  return ids;
}

// One that has already ended cannot be opened, and that is fine.
void terminar(DWORD id) {
  HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
  if (h == nullptr) return;
  TerminateProcess(h, 0);
  // Waiting up to 5 seconds keeps an ended Explorer from showing up again in the next snapshot.
  WaitForSingleObject(h, 5000);
  CloseHandle(h);
}

TEST(MostrarEnCarpeta, UnArchivoQueExisteSeMuestra) {
  const fs::path carpeta = fs::temp_directory_path() / ("zelto-revelar-" + std::to_string(GetCurrentProcessId()));
  fs::create_directories(carpeta);
  const fs::path archivo = carpeta / L"informe (1).pdf";
  std::ofstream(archivo) << "x";
  EXPECT_TRUE(sistema::mostrar_en_carpeta(archivo).has_value());
  // The prefixed form of an existing file must also succeed, and a missing file must fail.
  EXPECT_TRUE(sistema::mostrar_en_carpeta(L"\\\\?\\" + archivo.native()).has_value());
  EXPECT_FALSE(sistema::mostrar_en_carpeta(carpeta / L"no-existe.pdf").has_value());

  // Each Explorer the calls started must not outlive the test.
  std::set<DWORD> vistos;
  const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // Polls every 50 ms for up to 3 seconds, until two Explorers are seen, one per successful call.
  // Each new one is ended as soon as it is seen.
  while (vistos.size() < 2 && std::chrono::steady_clock::now() < fin) {
    for (DWORD id : explorers_propios())
      if (vistos.insert(id).second) terminar(id);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(vistos.empty()) << "no Explorer was started";
  // After the loop, none of this process's Explorers may still be running.
  EXPECT_TRUE(explorers_propios().empty());
  std::error_code e;
  // The error_code overload keeps a failed cleanup from throwing out of the test.
  fs::remove_all(carpeta, e);
}

}  // namespace
