# Windows (cross) build: the libraries are compiled here from the sources that
# scripts/windows-deps.sh fetched from Debian's source packages. The Linux
# system headers must never reach the cross compiler, so header-only packages
# are reached through links in the build folder, not through /usr/include.
set(HOARDEX_THIRD_PARTY "${CMAKE_SOURCE_DIR}/build/third_party" CACHE PATH
    "Sources fetched by scripts/windows-deps.sh")
foreach(f sqlite/sqlite3.c cpp-httplib/httplib.h pcre2/CMakeLists.txt)
  if(NOT EXISTS "${HOARDEX_THIRD_PARTY}/${f}")
    message(FATAL_ERROR "${HOARDEX_THIRD_PARTY}/${f} is missing: run scripts/setup.sh")
  endif()
endforeach()
enable_language(C)

# SQLite: the amalgamation, with the options Debian builds its library with
# that matter here.
add_library(hoardex_sqlite STATIC "${HOARDEX_THIRD_PARTY}/sqlite/sqlite3.c")
target_include_directories(hoardex_sqlite SYSTEM PUBLIC "${HOARDEX_THIRD_PARTY}/sqlite")
target_compile_definitions(hoardex_sqlite PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_ENABLE_COLUMN_METADATA SQLITE_ENABLE_FTS3
  SQLITE_ENABLE_FTS3_PARENTHESIS SQLITE_ENABLE_RTREE=1 SQLITE_ENABLE_JSON1
  SQLITE_ENABLE_DBSTAT_VTAB SQLITE_LIKE_DOESNT_MATCH_BLOBS SQLITE_USE_URI=1
  SQLITE_MAX_SCHEMA_RETRY=25 SQLITE_SECURE_DELETE SQLITE_OMIT_LOAD_EXTENSION)
target_compile_options(hoardex_sqlite PRIVATE -w -O2)
add_library(hoardex::sqlite ALIAS hoardex_sqlite)

# PCRE2: its own CMake build, 8-bit static library with JIT.
set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
set(BUILD_STATIC_LIBS ON CACHE BOOL "" FORCE)
set(PCRE2_BUILD_PCRE2GREP OFF CACHE BOOL "" FORCE)
set(PCRE2_BUILD_TESTS OFF CACHE BOOL "" FORCE)
set(PCRE2_SUPPORT_JIT ON CACHE BOOL "" FORCE)
set(PCRE2_SUPPORT_LIBZ OFF CACHE BOOL "" FORCE)
set(PCRE2_SUPPORT_LIBBZ2 OFF CACHE BOOL "" FORCE)
set(PCRE2_SUPPORT_LIBREADLINE OFF CACHE BOOL "" FORCE)
set(PCRE2_SUPPORT_LIBEDIT OFF CACHE BOOL "" FORCE)
add_subdirectory("${HOARDEX_THIRD_PARTY}/pcre2" "${CMAKE_BINARY_DIR}/pcre2" EXCLUDE_FROM_ALL)
target_compile_options(pcre2-8-static PRIVATE -w)
add_library(hoardex::pcre2 ALIAS pcre2-8-static)

# Header-only packages from Debian, each under its own include folder.
set(HOARDEX_HDR "${CMAKE_BINARY_DIR}/third_party_include")
file(MAKE_DIRECTORY "${HOARDEX_HDR}/json" "${HOARDEX_HDR}/httplib")
if(NOT EXISTS "${HOARDEX_HDR}/json/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${HOARDEX_HDR}/json/nlohmann" SYMBOLIC)
endif()
add_library(hoardex_json INTERFACE)
target_include_directories(hoardex_json SYSTEM INTERFACE "${HOARDEX_HDR}/json")
add_library(hoardex::json ALIAS hoardex_json)

# cpp-httplib: the full header (Debian's binary package ships only the
# declarations), without OpenSSL, zlib or brotli.
add_library(hoardex_httplib INTERFACE)
target_include_directories(hoardex_httplib SYSTEM INTERFACE "${HOARDEX_THIRD_PARTY}/cpp-httplib")
target_link_libraries(hoardex_httplib INTERFACE ws2_32)
add_library(hoardex::httplib ALIAS hoardex_httplib)

# GoogleTest from Debian's source package (/usr/src/googletest).
if(HOARDEX_TESTS)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()
