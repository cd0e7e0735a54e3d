#pragma once
// Every operation the page may call: name, argument count, defaults, owner.
// An operation whose owner is not built is simply absent (the host answers 404).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::app {

using json = nlohmann::json;
// Receives the positional arguments, already padded with the defaults.
using OpFn = std::function<json(const json& args)>;

struct Operation {
  std::string_view name;
  size_t required;             // arguments the page must send
  std::vector<json> defaults;  // for the optional trailing arguments, in order
  std::string_view owner;      // the component that does the work
  OpFn fn;
  bool variadic = false;       // passes any number of arguments through unchanged
  // For results too large to build as a JSON tree first (a whole table):
  // writes the result's JSON text itself. Used instead of `fn` when set.
  std::function<std::string(const json& args)> text_fn = {};
};

const std::vector<Operation>& operations();
const Operation* find_operation(std::string_view name);

struct CallResult {
  int status;  // 200 ok, 400 too few arguments, 404 unknown operation, 500 failed
  json body;   // {"result": ...} or {"error": "..."}
  // When not empty, the body as JSON text, to be sent instead of `body`.
  std::string body_text = {};
  json parsed_body() const { return body_text.empty() ? body : json::parse(body_text); }
};

// The last guard: nothing thrown by an operation escapes.
CallResult call_operation(std::string_view name, const json& args);

}  // namespace hoardex::app
