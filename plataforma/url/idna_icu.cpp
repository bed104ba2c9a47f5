// UTS #46 ToASCII through ICU.
#include <unicode/uidna.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "plataforma/url/interno.h"

namespace url::interno {

namespace {

// One converter for the whole process: ICU's UIDNA objects are immutable once
// opened and safe to share between threads.
const UIDNA* conversor() {
  static const UIDNA* const idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* d = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                   UIDNA_NONTRANSITIONAL_TO_ASCII |
                                   UIDNA_NONTRANSITIONAL_TO_UNICODE,
                               &error);
    return U_SUCCESS(error) ? d : nullptr;
  }();
  return idna;
}

// ICU always checks hyphens and DNS lengths; URLs switch both checks off, and
// empty labels are allowed for the same reason (they are a length rule).
constexpr std::uint32_t errores_ignorados =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

}  // namespace

std::optional<std::string> uts46_a_ascii(std::string_view dominio) {
  const UIDNA* idna = conversor();
  if (idna == nullptr) return std::nullopt;
  std::string salida(dominio.size() * 2 + 16, '\0');
  for (int intento = 0; intento < 2; ++intento) {
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t longitud = uidna_nameToASCII_UTF8(idna, dominio.data(),
                                              static_cast<int32_t>(dominio.size()), salida.data(),
                                              static_cast<int32_t>(salida.size()), &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR && intento == 0) {
      salida.assign(static_cast<std::size_t>(longitud), '\0');
      continue;
    }
    if (U_FAILURE(error) || (info.errors & ~errores_ignorados) != 0) return std::nullopt;
    salida.resize(static_cast<std::size_t>(longitud));
    return salida;
  }
  return std::nullopt;
}

}  // namespace url::interno
