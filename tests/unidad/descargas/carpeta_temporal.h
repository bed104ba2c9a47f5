/*
 * Gives one test a folder of its own under the system temporary directory. The folder is made on
 * construction and removed with everything in it on destruction. ruta() returns its path.
 */
#pragma once
// A scratch folder for one test, removed with everything in it.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

class CarpetaTemporal {
public:
  CarpetaTemporal() {
    static std::atomic<int> cuenta{0};
    const auto marca = std::chrono::steady_clock::now().time_since_epoch().count();
    // The clock reading together with a process-wide counter keeps two folders made in the same
    // tick from sharing a name.
    ruta_ = std::filesystem::temp_directory_path() /
            ("zelto-descargas-" + std::to_string(marca) + "-" + std::to_string(cuenta++));
    std::filesystem::create_directories(ruta_);
  }
  ~CarpetaTemporal() {
    // Removal errors land in e instead of throwing out of the destructor.
    std::error_code e;
    std::filesystem::remove_all(ruta_, e);
  }
  const std::filesystem::path& ruta() const { return ruta_; }

private:
  std::filesystem::path ruta_;
};
