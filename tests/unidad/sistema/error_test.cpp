// The system error text against the system's own wording of each code: strerror on
// POSIX, FormatMessageW on Windows (NTDLL's table first for codes with 0x10000000),
// trailing white space removed, then " (os error N)"; and the text for a code the
// system has no message for.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "plataforma/sistema/error.h"
#include "tests/unidad/sistema/del_sistema.h"

namespace {

#ifdef _WIN32
using prueba::del_sistema;

TEST(TextoError, EsElMensajeDelSistemaSinElSaltoFinalYElCodigo) {
  for (std::uint32_t codigo : {2u, 5u, 183u, 267u, 10048u, 10061u})
    EXPECT_EQ(sistema::texto_error(codigo), del_sistema(codigo));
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
  EXPECT_EQ(texto, del_sistema(codigo));
  EXPECT_EQ(texto.rfind("OS Error 65535 (FormatMessageW() returned error ", 0), 0u) << texto;
}

TEST(TextoError, ElUltimoErrorEsElDelHilo) {
  SetLastError(ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(sistema::ultimo_error(), 2u);
  SetLastError(ERROR_ALREADY_EXISTS);
  EXPECT_EQ(sistema::texto_ultimo_error(), del_sistema(183));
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
