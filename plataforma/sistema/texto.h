#pragma once
// UTF-8 and UTF-16 text helpers shared by both systems.
#include <string>
#include <string_view>

namespace sistema {

// `bytes` as valid UTF-8: each maximal invalid subsequence becomes U+FFFD, as the
// WHATWG decoder does.
std::string reparar_utf8(std::string_view bytes);

// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string utf8_de_utf16(std::u16string_view texto);

// UTF-8 to UTF-16; invalid input is repaired first.
std::u16string utf16_de_utf8(std::string_view texto);

}  // namespace sistema
