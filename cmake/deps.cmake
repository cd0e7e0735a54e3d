# Third-party libraries, from Debian packages (or, for the Windows build, from
# the sources the setup step fetches). Each becomes one imported target.
find_package(Threads REQUIRED)

if(CMAKE_CROSSCOMPILING AND WIN32)
  include(cmake/deps-windows.cmake)
  return()
endif()

find_package(PkgConfig REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3>=3.35)
add_library(hoardex::sqlite ALIAS PkgConfig::SQLITE3)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
add_library(hoardex::pcre2 ALIAS PkgConfig::PCRE2)

find_package(nlohmann_json 3.10 REQUIRED)
add_library(hoardex::json ALIAS nlohmann_json::nlohmann_json)

# Debian's httplib.h is declarations only: the library and the defines that
# must match it (OpenSSL, zlib, brotli) come from pkg-config together.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
add_library(hoardex::httplib ALIAS PkgConfig::HTTPLIB)
