#pragma once
// Every operation the page may call: name, argument count, defaults, owner.
// An operation whose owner is not built is simply absent (the host answers 404).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/util/result.h"
#include "core/util/text_sink.h"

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
  names_or_null, // a list of names (possibly empty), or null for "none"
  flag_or_text,  // true or false, or a text (a non-empty text counts as true)
  whole_or_null, // a whole number, or null for "none"
  number,        // a JSON number (whole or fractional)
  records,       // a list (possibly empty) of JSON objects; the operation checks their keys
  map_or_null,   // a JSON object with at least one key, or null for "none"; the operation checks the values
  record,        // a JSON object; the operation reads its fields itself
  names_or_name, // a list of names (possibly empty), or one name as a list of one
};

// What an operation answered: its result, or why it failed. A failure whose
// operation keeps a fixed answer on the wire (a simple edit's `false`) is
// answered with `value` and carries its reason beside it; any other failure
// is answered with the status of its code and its message.
struct Reply {
  json value;
  std::optional<util::Error> error = std::nullopt;
  bool keeps_shape = false;
};

// The HTTP status of an error code: bad argument 400, not found 404,
// conflict 409, busy 503, internal 500.
int http_status(util::Code code);

// Receives the positional arguments, already padded with the defaults and
// checked against `args` (one kind per argument, required ones first).
struct OpFn {
  std::function<Reply(const json& args)> run;
  std::vector<Arg> args;  // empty for operations without arguments (or variadic)
  OpFn() = default;
  // Plain JSON: whatever the function returns is the result.
  template <class F, class = std::enable_if_t<std::is_invocable_r_v<json, F, const json&>>>
  OpFn(F f) : run([f = std::move(f)](const json& a) { return Reply{json(f(a))}; }) {}
  OpFn(std::vector<Arg> kinds, std::function<json(const json&)> f)
      : run([f = std::move(f)](const json& a) { return Reply{f(a)}; }), args(std::move(kinds)) {}
  OpFn(std::vector<Arg> kinds, std::function<Reply(const json&)> f, std::in_place_t)
      : run(std::move(f)), args(std::move(kinds)) {}
  Reply operator()(const json& a) const { return run(a); }
};

// The C++ value a checked argument of kind K arrives as.
template <Arg K>
struct ArgValue;
template <> struct ArgValue<Arg::text> { static std::string from(const json& v); };
template <> struct ArgValue<Arg::name> { static std::string from(const json& v); };
template <> struct ArgValue<Arg::id> { static std::string from(const json& v); };  // a number in decimal
template <> struct ArgValue<Arg::whole> { static int64_t from(const json& v); };
template <> struct ArgValue<Arg::flag> { static bool from(const json& v); };
template <> struct ArgValue<Arg::flag_or_text> { static bool from(const json& v); };  // a non-empty text is true
template <> struct ArgValue<Arg::id_or_null> { static std::optional<std::string> from(const json& v); };  // null: none
template <> struct ArgValue<Arg::name_or_null> { static std::optional<std::string> from(const json& v); };
template <> struct ArgValue<Arg::names_or_null> { static std::vector<std::string> from(const json& v); };  // null: empty
template <> struct ArgValue<Arg::whole_or_null> { static std::optional<int64_t> from(const json& v); };
template <> struct ArgValue<Arg::number> { static double from(const json& v); };
template <> struct ArgValue<Arg::records> { static json from(const json& v); };
template <> struct ArgValue<Arg::map_or_null> { static json from(const json& v); };
template <> struct ArgValue<Arg::record> : ArgValue<Arg::map_or_null> {};  // the object as it is
template <> struct ArgValue<Arg::names_or_name> { static std::vector<std::string> from(const json& v); };

// An operation's return value as the registry answers it:
// util::Result<void>  true, or false with the reason beside it (a simple edit);
// util::Result<T>     the value, or the error's status and message;
// void                null; anything else converts to JSON as it is.
template <class T>
Reply to_reply(util::Result<T>&& r) {
  if (!r.ok()) return Reply{nullptr, r.error()};
  return Reply{json(std::move(r).value())};
}
inline Reply to_reply(util::Result<void>&& r) {
  if (!r.ok()) return Reply{false, r.error(), true};
  return Reply{true};
}
template <class T>
Reply to_reply(T&& v) {
  return Reply{json(std::forward<T>(v))};
}

// An operation whose arguments the registry converts: `f` takes one C++ value
// per kind (see ArgValue), in order, and may answer a util::Result.
//   takes<Arg::name, Arg::whole>([](std::string item, int64_t n) -> util::Result<void> {...})
template <Arg... K, class F>
OpFn takes(F f) {
  return OpFn(
      {K...},
      [f = std::move(f)](const json& a) -> Reply {
        return [&]<size_t... I>(std::index_sequence<I...>) -> Reply {
          using R = decltype(f(ArgValue<K>::from(a[I])...));
          if constexpr (std::is_void_v<R>) {
            f(ArgValue<K>::from(a[I])...);
            return Reply{nullptr};
          } else {
            return to_reply(f(ArgValue<K>::from(a[I])...));
          }
        }(std::make_index_sequence<sizeof...(K)>{});
      },
      std::in_place);
}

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
  // The same for the page call, written in pieces as it goes out: reads the
  // table (a failure throws here) and answers its writer. Used before
  // `text_fn` when set.
  std::function<util::TextWriter(const json& args)> writer_fn = {};
};

const std::vector<Operation>& operations();
const Operation* find_operation(std::string_view name);

struct CallResult {
  int status;  // 200 ok, else the status of the error's code (400 also for too few arguments or a wrong kind)
  json body;   // {"result": ...} or {"error": "...", "code": "..."}
  // When not empty, the body as JSON text, to be sent instead of `body`.
  std::string body_text = {};
  // Why a call that keeps its answer's shape failed ({"result": false});
  // the host sends it as response headers.
  std::optional<util::Error> reason = std::nullopt;
  // When not empty, the result as JSON text (a whole table): the body is
  // {"result": result_text}, which the host sends around it, never copied.
  std::string result_text = {};
  // When set, writes the result as JSON text in pieces (a whole table), which
  // the host sends around the same wrapper as they come.
  util::TextWriter result_writer = {};
  json parsed_body() const {
    if (result_writer) {
      std::string text;
      result_writer([&](std::string_view piece) {
        text += piece;
        return true;
      });
      json out = json::object();
      out["result"] = json::parse(text);
      return out;
    }
    if (!result_text.empty()) {
      json out = json::object();
      out["result"] = json::parse(result_text);
      return out;
    }
    return body_text.empty() ? body : json::parse(body_text);
  }
};

// The last guard: nothing thrown by an operation escapes.
CallResult call_operation(std::string_view name, const json& args);
// The same for an entry in hand (the table's, or a test's own).
CallResult call_entry(const Operation& op, const json& args);

}  // namespace hoardex::app
