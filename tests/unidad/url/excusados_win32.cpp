// Domains that Wine's IdnToAscii reads otherwise than UTS #46 nontransitional
// processing. Wine implements IDNA2003 (RFC 3490 nameprep): deviation
// characters are mapped away, there is no Bidi rule, hyphens and DNS lengths
// are always checked, and its mapping table is older than Unicode 15.1.
// Only hosts with non-ASCII code points reach IdnToAscii; ASCII hosts are
// unaffected, and so is every loopback address the window policy compares.
#include <string>

#include "tests/unidad/url/excusados.h"

namespace url_pruebas {

namespace {

const std::string etiqueta_64 = "x01234567890123456789012345678901234567890123456789012345678901x";
const std::string cincuenta = "01234567890123456789012345678901234567890123456789";
const std::string dominio_253 = cincuenta + "." + cincuenta + "." + cincuenta + "." + cincuenta +
                                "." + "0123456789012345678901234567890123456789012345678";

}  // namespace

const std::set<std::string>& excusados_urltestdata() {
  static const std::set<std::string> casos = {
      "https://fa\u00DF.ExAmPlE/",  // U+00DF becomes "ss"
  };
  return casos;
}

const std::set<std::string>& excusados_toascii() {
  static const std::set<std::string> casos = {
      // Deviation characters mapped as IDNA2003 does: U+00DF and U+1E9E to
      // "ss", U+03C2 to U+03C3, U+200C and U+200D removed.
      "-x.\u00DF",
      "x-.\u00DF",
      "xn--zca.\u00DF",
      "ab--c.\u00DF",
      dominio_253 + ".\u00DF",
      "fa\u00DF.de",
      "\u03B2\u03CC\u03BB\u03BF\u03C2.com",
      "\u0DC1\u0DCA\u200D\u0DBB\u0DD3",
      "\u0DC1\u0DCA\u200D\u0DBB\u0DD3.com",
      "\u0646\u0627\u0645\u0647\u200C\u0627\u06CC",
      "\u0646\u0627\u0645\u0647\u200C\u0627\u06CC.com",
      "\u1E9E.com",
      "\u1E9E.foo.com",
      // An "xn--" label is not checked to be valid Punycode.
      "xn--a.\u00DF",
      // No Bidi rule.
      "\u064Aa",
      "look\u05BEout.net",
      // Hyphens, empty labels and label lengths are checked all the same.
      "a\u2020--",
      "x..\u00DF",
      etiqueta_64.substr(0, 63) + "\u2020",
      etiqueta_64 + ".\u00DF",
      // Code points whose status changed in Unicode 15.1.
      "look\u180Eout.net",
      "look\u206Bout.net",
      "\u04C0.com",
      "\U0002F868.com",
      "\u2183.com",
  };
  return casos;
}

}  // namespace url_pruebas
