#pragma once
// Every operation the page may call: name, argument count, defaults, owner.
// An operation whose owner is not built is simply absent (the host answers 404).
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace hoardex::app {

using json = nlohmann::json;
// What one positional argument must be. The registry checks every argument
// before the operation runs and refuses the call (400) at the first that is
// not what its entry declares; nothing is turned into empty text.
enum class Arg {
  text,          // any JSON string
  name,          // a string that names something: no NUL, CR or LF
  id,            // a geid or a storage id: a name, or a whole JSON number
  whole,         // a whole number: an integer, an integral real or decimal text
  flag,          // true or false
  id_or_null,    // an id, or null for "none"
  name_or_null,  // a name, or null for "none"
  flag_or_text,  // true or false, or a text (a non-empty text counts as true)
};

// Receives the positional arguments, already padded with the defaults and
// checked against `args` (one kind per argument, required ones first).
struct OpFn {
  std::function<json(const json& args)> run;
  std::vector<Arg> args;  // empty for operations without arguments (or variadic)
  OpFn() = default;
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<json, F, const json&>>>
  OpFn(F f) : run(std::move(f)) {}
  OpFn(std::vector<Arg> kinds, std::function<json(const json&)> f) : run(std::move(f)), args(std::move(kinds)) {}
  json operator()(const json& a) const { return run(a); }
};
// The first argument of `args` that is not of its declared kind, as the
// message of the refusal; nothing when all are.
std::optional<std::string> check_args(std::string_view op, const std::vector<Arg>& kinds, const json& args);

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
  int status;  // 200 ok, 400 too few arguments or one of the wrong kind, 404 unknown operation, 500 failed
  json body;   // {"result": ...} or {"error": "..."}
  // When not empty, the body as JSON text, to be sent instead of `body`.
  std::string body_text = {};
  json parsed_body() const { return body_text.empty() ? body : json::parse(body_text); }
};

// The last guard: nothing thrown by an operation escapes.
CallResult call_operation(std::string_view name, const json& args);

}  // namespace hoardex::app
