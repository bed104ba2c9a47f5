// The JSON string literals that go into page scripts.
#include <gtest/gtest.h>

#include <string>

#include "src/supervisor/json.h"

namespace {

TEST(LiteralJson, SigueLaReglaExacta) {
  struct Caso {
    std::string entrada, esperado;
  };
  const Caso casos[] = {
      {"", R"("")"},
      {"hola", R"("hola")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"C:\\Users\\ana\\logs\\app-servidor.log", R"("C:\\Users\\ana\\logs\\app-servidor.log")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\0", 1), R"("\u0000")"},
      {"\x01\x1f\x0b", R"("\u0001\u001f\u000b")"},
      {"\x7f", "\"\x7f\""},
      {"/a/b", R"("/a/b")"},
      {"</script>", R"("</script>")"},
      {"Preparando tu equipo\u2026 \u00f1 \U0001F600", "\"Preparando tu equipo\u2026 \u00f1 \U0001F600\""},
      {"\u2028\u2029", "\"\u2028\u2029\""},
      {"a\xff" "b", "\"a\uFFFDb\""},
  };
  // The input is printed on failure to name the failing case.
  for (const auto& c : casos) EXPECT_EQ(literal_json(c.entrada), c.esperado) << "input: " << c.entrada;
}

}  // namespace
