// The system error text against the system's own wording of each code: strerror on
// POSIX, FormatMessageW on Windows (NTDLL's table first for codes with 0x10000000),
// trailing white space removed, then " (os error N)"; and the text for a code the
// system has no message for.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "plataforma/sistema/error.h"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#else
#include <cstring>
#endif

namespace {

#ifdef _WIN32
// FormatMessageW's own answer for `pedido`, written for `codigo`: from the system's
// table, after `modulo`'s when one is given.
std::string del_sistema(std::uint32_t pedido, std::uint32_t codigo, HMODULE modulo) {
  DWORD banderas = FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM | (modulo ? FORMAT_MESSAGE_FROM_HMODULE : 0);
  wchar_t mensaje[2048];
  DWORD n = FormatMessageW(banderas, modulo, pedido, 0, mensaje, 2048, nullptr);
  if (n == 0)
    return "OS Error " + std::to_string(codigo) + " (FormatMessageW() returned error " +
           std::to_string(GetLastError()) + ")";
  // The system's messages end in a line break.
  EXPECT_TRUE(n >= 2 && mensaje[n - 2] == L'\r' && mensaje[n - 1] == L'\n') << codigo;
  while (n > 0 && std::wcschr(L" \t\n\f\r", mensaje[n - 1]) != nullptr) --n;
  int largo = WideCharToMultiByte(CP_UTF8, 0, mensaje, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
  std::string texto(static_cast<std::size_t>(largo), '\0');
  WideCharToMultiByte(CP_UTF8, 0, mensaje, static_cast<int>(n), texto.data(), largo, nullptr, nullptr);
  return texto + " (os error " + std::to_string(codigo) + ")";
}

TEST(TextoError, EsElMensajeDelSistemaSinElSaltoFinalYElCodigo) {
  for (std::uint32_t codigo : {2u, 5u, 183u, 267u, 10048u, 10061u})
    EXPECT_EQ(sistema::texto_error(codigo), del_sistema(codigo, codigo, nullptr));
}

TEST(TextoError, UnCodigoConElBitDeNtstatusSeBuscaEnNtdllSinElBit) {
  HMODULE ntdll = GetModuleHandleW(L"NTDLL.DLL");
  ASSERT_NE(ntdll, nullptr);
  // STATUS_ACCESS_DENIED as a Win32 code. (Wine's NTDLL has no message table at all,
  // which the text then says.)
  constexpr std::uint32_t acceso = 0xC0000022u | 0x10000000u;
  EXPECT_EQ(sistema::texto_error(acceso), del_sistema(0xC0000022u, acceso, ntdll));
  // With the bit cleared the code is 2, which has a message; with it, none does.
  constexpr std::uint32_t dos = 0x10000002u;
  EXPECT_EQ(sistema::texto_error(dos), del_sistema(2, dos, ntdll));
  EXPECT_EQ(sistema::texto_error(dos).rfind("OS Error", 0), std::string::npos) << sistema::texto_error(dos);
}

TEST(TextoError, SinMensajeDelSistemaLoDiceConElErrorDeFormatMessage) {
  constexpr std::uint32_t codigo = 65535;
  std::string texto = sistema::texto_error(codigo);
  EXPECT_EQ(texto, del_sistema(codigo, codigo, nullptr));
  EXPECT_EQ(texto.rfind("OS Error 65535 (FormatMessageW() returned error ", 0), 0u) << texto;
}

TEST(TextoError, ElUltimoErrorEsElDelHilo) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sistema::ultimo_error(), 2u);
  SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(sistema::texto_ultimo_error(), del_sistema(183, 183, nullptr));
}
#else
TEST(TextoError, EsElMensajeDelSistemaYElCodigo) {
  for (int codigo : {ENOENT, EEXIST, EACCES, ENXIO, EADDRINUSE, ENOTDIR, 4242})
    EXPECT_EQ(sistema::texto_error(static_cast<std::uint32_t>(codigo)),
              std::string(std::strerror(codigo)) + " (os error " + std::to_string(codigo) + ")");
  EXPECT_EQ(sistema::texto_error(EEXIST), "File exists (os error 17)");
}

TEST(TextoError, ElUltimoErrorEsElDelHilo) {
  errno = ENOENT;
  EXPECT_EQ(sistema::ultimo_error(), static_cast<std::uint32_t>(ENOENT));
  errno = EEXIST;
  EXPECT_EQ(sistema::texto_ultimo_error(), std::string(std::strerror(EEXIST)) + " (os error 17)");
}
#endif

}  // namespace
