// Fuzzes the JSON string writer against nlohmann's serializer,
// which the page's other answers go through: for any bytes, the writer's
// text must be byte for byte what dump() writes with invalid UTF-8 replaced,
// and must parse back to the input whenever the input is valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/util/json_text.h"
#include "core/util/text.h"

using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view s(reinterpret_cast<const char*>(data), size);
  std::string ours;
  hoardex::util::append_json_string(ours, s);
  std::string theirs = json(std::string(s)).dump(-1, ' ', false, json::error_handler_t::replace);
  if (ours != theirs) std::abort();
  // The writer appends: what was there stays.
  std::string after = "x";
  hoardex::util::append_json_string(after, s);
  if (after.compare(0, 1, "x") != 0 || after.compare(1, std::string::npos, ours) != 0) std::abort();
  json back = json::parse(ours, nullptr, false);
  if (!back.is_string()) std::abort();
  if (hoardex::util::is_utf8(s) && back.get_ref<const std::string&>() != s) std::abort();
  // Replacement leaves valid UTF-8 that writes the same a second time.
  const auto& text = back.get_ref<const std::string&>();
  if (!hoardex::util::is_utf8(text)) std::abort();
  std::string again;
  hoardex::util::append_json_string(again, text);
  if (again != ours) std::abort();
  return 0;
}
