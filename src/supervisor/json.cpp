/*
 * Quotes text as a JSON literal through nlohmann::json's compact dump.
 */
#include "src/supervisor/json.h"

#include <nlohmann/json.hpp>

std::string literal_json(std::string_view texto) {
  return nlohmann::json(std::string(texto)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
