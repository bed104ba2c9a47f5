#pragma once
#include <string>
#include <string_view>

// `texto` as a JSON string literal (RFC 8259) for a page script: two-character
// escapes for the quote, backslash, \b \t \n \f \r; other controls as \u00xx; DEL,
// the slash and non-ASCII as they are. Invalid UTF-8 becomes U+FFFD.
std::string literal_json(std::string_view texto);
