// Time to parse one address. Run: build/linux/bench/url/url_bench
// The "por_direccion" counter is the mean time per address.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "plataforma/url/url.h"

namespace {

// One input with its base already parsed; `base` stays empty when the case has no base.
struct Caso {
  std::string entrada;
  std::optional<url::Url> base;
};

// The inputs of the web-platform-tests URL data, each with its base.
const std::vector<Caso>& casos_wpt() {
  // Built once, on the first call. A missing file or malformed JSON yields an empty list, which
  // BM_wpt reports as a skipped benchmark. The third argument `false` makes the parser return a
  // discarded value instead of throwing.
  static const std::vector<Caso> casos = [] {
    std::vector<Caso> salida;
    std::ifstream archivo(std::filesystem::path(ZELTO_URL_TESTDATA) / "urltestdata.json");
    if (!archivo) return salida;
    auto datos = nlohmann::json::parse(archivo, nullptr, false);
    if (datos.is_discarded()) return salida;
    for (const auto& caso : datos) {
      // Entries that are not objects are skipped, so only real cases are kept.
      if (!caso.is_object()) continue;
      Caso c{caso["input"].get<std::string>(), std::nullopt};
      if (caso.contains("base") && !caso["base"].is_null()) {
        c.base = url::analizar(caso["base"].get<std::string>());
        // A case whose base fails to parse is dropped, so every kept base holds a value and BM_wpt
        // can dereference it.
        if (!c.base) continue;
      }
      salida.push_back(std::move(c));
    }
    return salida;
  }();
  return casos;
}

// Deterministic ordinary addresses: web pages, API calls with queries, the
// local panel, mail and about addresses.
const std::vector<std::string>& direcciones_ascii() {
  static const std::vector<std::string> direcciones = [] {
    // A fixed seed and a linear congruential step make every run build the same 4000 addresses.
    // Reordering any azar call changes the whole set.
    std::uint32_t semilla = 12345;
    auto azar = [&](std::uint32_t n) {
      semilla = semilla * 1664525u + 1013904223u;
      // Drops the lowest eight bits of the state, then reduces to 0..n-1; for example, azar(4)
      // gives 0 to 3.
      return (semilla >> 8) % n;
    };
    // "https" appears three times, so about three web addresses in four use it.
    const char* esquemas[] = {"http", "https", "https", "https"};
    const char* anfitriones[] = {"www.example.com", "api.servicio.es", "127.0.0.1:8790",
                                 "localhost:8790", "cdn.static-assets.net", "Docs.Example.ORG",
                                 "192.168.1.20:8080", "sub.dominio.ejemplo.com:443"};
    const char* segmentos[] = {"index.html", "api", "v2", "usuarios", "42", "static", "css",
                               "app.min.js", "imagenes", "logo.png", "..", ".", "a%20b",
                               "busqueda"};
    const char* claves[] = {"q", "pagina", "orden", "id", "utm_source", "lang"};
    const char* valores[] = {"zelto", "2", "desc", "1234567", "boletin", "es-ES", "a+b"};
    std::vector<std::string> salida;
    for (int i = 0; i < 4000; ++i) {
      std::string d;
      // Value 0 gives a mail address and 1 gives about:blank, each about one time in ten. The
      // other eight values build a web address.
      switch (azar(10)) {
        case 0:
          d = "mailto:persona" + std::to_string(azar(1000)) + "@example.com";
          break;
        case 1:
          d = "about:blank";
          break;
        default: {
          d = std::string(esquemas[azar(4)]) + "://" + anfitriones[azar(8)];
          // Adds zero to four path segments, among them "..", "." and a percent escape.
          for (std::uint32_t s = azar(5); s > 0; --s) d += "/" + std::string(segmentos[azar(14)]);
          if (azar(2)) d += "/";
          // One address in three gets a query of one to three pairs joined by "&". Separately, one
          // in six gets a fragment.
          if (azar(3) == 0) {
            d += "?";
            for (std::uint32_t k = azar(3) + 1; k > 0; --k) {
              d += std::string(claves[azar(6)]) + "=" + valores[azar(7)];
              if (k > 1) d += "&";
            }
          }
          if (azar(6) == 0) d += "#seccion-" + std::to_string(azar(20));
        }
      }
      salida.push_back(std::move(d));
    }
    return salida;
  }();
  return direcciones;
}

// With kIsIterationInvariantRate the counter is n × iterations ÷ seconds, and kInvert flips it to
// seconds per address. Example: 4000 addresses × 1000 iterations in 2 s gives 2,000,000 per
// second, shown as 0.5 µs.
void por_direccion(benchmark::State& estado, std::size_t n) {
  estado.SetItemsProcessed(static_cast<std::int64_t>(estado.iterations() * n));
  estado.counters["por_direccion"] = benchmark::Counter(
      static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                  benchmark::Counter::kInvert);
}

void BM_wpt(benchmark::State& estado) {
  const auto& casos = casos_wpt();
  if (casos.empty()) {
    estado.SkipWithError("URL test data not found (ZELTO_URL_TESTDATA)");
    return;
  }
  // Each iteration parses the whole set. The base goes in as a pointer, null when the case has
  // none.
  for (auto _ : estado) {
    for (const auto& caso : casos) {
      benchmark::DoNotOptimize(url::analizar(caso.entrada, caso.base ? &*caso.base : nullptr));
    }
  }
  por_direccion(estado, casos.size());
}
BENCHMARK(BM_wpt);

void BM_ascii(benchmark::State& estado) {
  const auto& direcciones = direcciones_ascii();
  for (auto _ : estado) {
    for (const auto& d : direcciones) benchmark::DoNotOptimize(url::analizar(d));
  }
  por_direccion(estado, direcciones.size());
}
BENCHMARK(BM_ascii);

// The same addresses as relative references against the panel.
void BM_ascii_relativas(benchmark::State& estado) {
  // Parsed once and shared by every run of this benchmark.
  static const auto base = url::analizar("http://127.0.0.1:8790/panel/index.html?x");
  std::vector<std::string> relativas;
  for (const auto& d : direcciones_ascii()) {
    std::size_t barras = d.find("://");
    if (barras == std::string::npos) continue;
    std::size_t ruta = d.find('/', barras + 3);
    relativas.push_back(ruta == std::string::npos ? "./" : d.substr(ruta + 1));
  }
  // The relative list is built before the timed loop, so only parsing is measured.
  for (auto _ : estado) {
    for (const auto& r : relativas) benchmark::DoNotOptimize(url::analizar(r, &*base));
  }
  por_direccion(estado, relativas.size());
}
BENCHMARK(BM_ascii_relativas);

void BM_panel(benchmark::State& estado) {
  // One short address per iteration, so the fixed cost of a call dominates.
  for (auto _ : estado) benchmark::DoNotOptimize(url::analizar("http://127.0.0.1:8790/"));
  por_direccion(estado, 1);
}
BENCHMARK(BM_panel);

}  // namespace

BENCHMARK_MAIN();
