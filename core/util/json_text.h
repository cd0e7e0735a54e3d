#pragma once
// Writing JSON text directly, for documents too large to build as a tree
// first. Output is byte for byte what nlohmann::json::dump() writes (with
// error_handler_t::replace) for the same value.
#include <cstdint>
#include <string>
#include <string_view>

namespace hoardex::util {

// Appends `s` as a JSON string: quotes, backslashes and control bytes
// escaped, well-formed UTF-8 copied, each invalid byte written as U+FFFD.
void append_json_string(std::string& out, std::string_view s);

void append_json_number(std::string& out, int64_t n);

inline void append_json_bool(std::string& out, bool b) { out += b ? "true" : "false"; }

}  // namespace hoardex::util
