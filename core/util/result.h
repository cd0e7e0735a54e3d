#pragma once
// What an operation answers: its value, or why it could not give one (a code
// the page and the host act on, and a message the page shows as it is).
//
//   util::Result<int64_t> count(...) {
//     if (bad) return util::fail(util::Code::bad_argument, "amount must be at least 1");
//     return 3;
//   }
//   util::Result<void> edit(...);  // success is `{}`, failure as above
#include <cassert>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace hoardex::util {

enum class Code {
  bad_argument,  // the caller sent something the operation cannot take
  not_found,     // a thing the call names does not exist
  conflict,      // it exists, but its state rules the call out (not enough held, already there)
  busy,          // try again later: another program holds the database
  internal,      // our own failure (a database or file error)
};

// The code's wire name: "bad_argument", "not_found", "conflict", "busy", "internal".
constexpr std::string_view code_name(Code c) {
  switch (c) {
    case Code::bad_argument: return "bad_argument";
    case Code::not_found: return "not_found";
    case Code::conflict: return "conflict";
    case Code::busy: return "busy";
    case Code::internal: return "internal";
  }
  return "internal";
}

struct Error {
  Code code = Code::internal;
  std::string message;
  bool operator==(const Error&) const = default;
};

inline Error fail(Code code, std::string message) { return Error{code, std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  template <class U = T>
    requires(std::is_convertible_v<U &&, T> && !std::is_same_v<std::remove_cvref_t<U>, Error> &&
             !std::is_same_v<std::remove_cvref_t<U>, Result>)
  Result(U&& value) : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  // Lets `return {};` stand for a value-initialised T.
  Result() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { assert(!ok()); return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Success without a value (a simple edit).
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { assert(failed_); return error_; }

 private:
  Error error_;
  bool failed_ = false;
};

}  // namespace hoardex::util
