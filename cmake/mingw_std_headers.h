// Force-included first into every C++ file of the Windows build (see
// CMakeLists.txt), so that this is where <string> comes in.
//
// MinGW's g++ 12 at -O3 reports false -Wrestrict (GCC bug 105329: any
// "literal" + std::string&&) and false -Wmaybe-uninitialized (a std::variant
// holding a std::string, moved while holding another alternative) from inside
// libstdc++'s string code once it is inlined into ours. The pragmas cover only
// the lines of these system headers; warnings in the project's own lines stay.
#pragma once
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <string>
#pragma GCC diagnostic pop
