// Inputs of the web-platform-tests URL data that this build is excused from,
// because the system's IDNA differs from UTS #46 as the data expects it. One
// list per build, chosen by CMake.
#pragma once

#include <set>
#include <string>

namespace url_pruebas {

const std::set<std::string>& excusados_urltestdata();  // by "input"
const std::set<std::string>& excusados_toascii();      // by "input"

}  // namespace url_pruebas
