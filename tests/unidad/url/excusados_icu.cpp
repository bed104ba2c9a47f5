// ICU 72 carries the IDNA mapping table of Unicode 15.0. The data expects the
// table of Unicode 15.1, which changed the status of a few code points; with
// ICU 72 these domains read differently. A newer ICU passes them.
#include "tests/unidad/url/excusados.h"

namespace url_pruebas {

const std::set<std::string>& excusados_urltestdata() {
  static const std::set<std::string> casos;
  return casos;
}

const std::set<std::string>& excusados_toascii() {
  static const std::set<std::string> casos = {
      "look\u180Eout.net",  // U+180E: disallowed in 15.0, ignored in 15.1
      "look\u206Bout.net",  // U+206B: disallowed in 15.0, ignored in 15.1
      "\u04C0.com",         // U+04C0: disallowed in 15.0, mapped to U+04CF in 15.1
      "\U0002F868.com",     // U+2F868: disallowed in 15.0, mapped to U+36FC in 15.1
      "\u2183.com",         // U+2183: disallowed in 15.0, mapped to U+2184 in 15.1
      "\u1E9E.com",         // U+1E9E: "ss" in 15.0, a deviation kept as U+00DF in 15.1
      "\u1E9E.foo.com",
  };
  return casos;
}

}  // namespace url_pruebas
