/*
 * Runs small made-up operations through app::call_entry and compares the status, body and reason
 * that come back. Arguments go in as a JSON array, are checked and converted by the kinds given to
 * app::takes, and reach a lambda as C++ values; what the lambda returns or throws becomes the
 * answer. A success is carried under result, a refused call under error and code. One call goes by
 * name through app::call_operation; the other entries are passed in directly and need no
 * registration.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/registry.h"

using namespace hoardex;
using A = app::Arg;
using json = nlohmann::json;
using util::Code;

namespace {
// The accepted argument count follows from these fields: required is the minimum, and each default
// adds one optional argument. With 3 required and two null defaults, a call may send three to
// five.
app::Operation entry(std::string_view name, size_t required, std::vector<json> defaults, app::OpFn fn) {
  return {name, required, std::move(defaults), "test", std::move(fn)};
}
}  // namespace

// The values an operation receives are the page's arguments converted by
// their declared kind; defaults are converted like sent ones.
TEST(RegistryConversion, ArgumentsArriveAsTheirKindsValues) {
  auto echo = entry("echo", 3, {nullptr, nullptr},
                    app::takes<A::id, A::whole, A::flag, A::id_or_null, A::name_or_null>(
                        [](std::string id, int64_t n, bool f, std::optional<std::string> box,
                           std::optional<std::string> line) {
                          return json{id, n, f, box ? json(*box) : json("none"), line ? json(*line) : json("none")};
                        }));
  // The first row sends three of five arguments, so both null defaults are converted and arrive as
  // nullopt, echoed as "none". Numbers become id text (555 gives "555") and numeric text becomes a
  // number (" 9" gives 9). An empty name stays an empty string, distinct from null.
  struct Case {
    json args;
    json received;
  } cases[] = {
      {{"201900000077", 3, true}, {"201900000077", 3, true, "none", "none"}},
      {{201900000077LL, "12", false}, {"201900000077", 12, false, "none", "none"}},
      {{json(201900000077.0), json(4.0), true, 555}, {"201900000077", 4, true, "555", "none"}},
      {{"7", -2, true, "box-1", "Area18 (Box)"}, {"7", -2, true, "box-1", "Area18 (Box)"}},
      {{"7", " 9", true, nullptr, ""}, {"7", 9, true, "none", ""}},
  };
  for (const auto& c : cases) {
    auto r = app::call_entry(echo, c.args);
    // Fatal, because an error body has no result member for the next line to compare.
    ASSERT_EQ(r.status, 200) << c.args.dump() << " " << r.body.dump();
    EXPECT_EQ(r.body["result"], c.received) << c.args.dump();
  }
}

// A conversion never runs on a value its kind refuses: the call is answered
// 400 with the position, and the operation does not run.
TEST(RegistryConversion, RefusedKindsNeverReachTheOperation) {
  // Captured by reference, so it counts real runs of the operation across the calls below.
  int runs = 0;
  auto op = entry("count", 2, {}, app::takes<A::name, A::whole>([&](std::string, int64_t) {
                    ++runs;
                    return util::Result<void>{};
                  }));
  // 2.5 has a fraction and true is not taken as 1, so both are refused. With no defaults the count
  // must be exactly 2: one argument is too few, three are too many.
  struct Case {
    json args;
    const char* error;
  } cases[] = {
      {{"Gizmo", 2.5}, "count: argument 2 must be a whole number"},
      {{"Gizmo", true}, "count: argument 2 must be a whole number"},
      {{"Gi\nzmo", 1}, "count: argument 1 must be text without NUL or line breaks"},
      {{nullptr, 1}, "count: argument 1 must be text without NUL or line breaks"},
      {{"Gizmo"}, "count needs 2 argument(s)"},
      {{"Gizmo", 1, 2}, "count takes at most 2 argument(s)"},
      {json::object(), "arguments must be a JSON array"},
  };
  for (const auto& c : cases) {
    auto r = app::call_entry(op, c.args);
    EXPECT_EQ(r.status, 400) << c.args.dump();
    EXPECT_EQ(r.body, json({{"error", c.error}, {"code", "bad_argument"}})) << c.args.dump();
    EXPECT_FALSE(r.reason.has_value());
  }
  EXPECT_EQ(runs, 0);
  // A good call on the same entry shows that the zero above comes from the refusals. "3" converts
  // to a number, and an empty Result<void> is answered as true.
  EXPECT_EQ(app::call_entry(op, json{"Gizmo", "3"}).body, json({{"result", true}}));
  EXPECT_EQ(runs, 1);
}

// A value-answering operation's error becomes the status of its code with
// its message; a simple edit keeps `false` on the wire and carries the
// reason beside it.
TEST(RegistryConversion, ErrorsMapToStatusesOrStayBesideFalse) {
  struct Case {
    Code code;
    int status;
  } cases[] = {
      {Code::bad_argument, 400}, {Code::not_found, 404}, {Code::conflict, 409},
      {Code::busy, 503},         {Code::internal, 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::http_status(c.code), c.status);
    std::string message = "because " + std::string(util::code_name(c.code));
    auto value = entry("value", 1, {}, app::takes<A::flag>([&](bool fail) -> util::Result<json> {
                         if (fail) return util::fail(c.code, message);
                         // The inner pair makes this an object with the member rows; with one
                         // level of braces it would be a two-element array.
                         return json{{"rows", 2}};
                       }));
    auto failed = app::call_entry(value, json{true});
    EXPECT_EQ(failed.status, c.status);
    EXPECT_EQ(failed.body, json({{"error", message}, {"code", util::code_name(c.code)}}));
    EXPECT_FALSE(failed.reason.has_value());
    EXPECT_EQ(app::call_entry(value, json{false}).body, json({{"result", {{"rows", 2}}}}));

    auto edit = entry("edit", 1, {}, app::takes<A::flag>([&](bool fail) -> util::Result<void> {
                        if (fail) return util::fail(c.code, message);
                        return {};
                      }));
    auto refused = app::call_entry(edit, json{true});
    // For not_found the value entry answers 404, while this one answers 200 with false and hands
    // code and message over in reason, outside the body.
    EXPECT_EQ(refused.status, 200);
    EXPECT_EQ(refused.body, json({{"result", false}}));
    ASSERT_TRUE(refused.reason.has_value());
    EXPECT_EQ(*refused.reason, (util::Error{c.code, message}));
    auto done = app::call_entry(edit, json{false});
    EXPECT_EQ(done.body, json({{"result", true}}));
    EXPECT_FALSE(done.reason.has_value());
  }
}

// The older forms keep working beside the converted one: plain JSON from a
// typed entry, null from a void operation, and a throw answered as internal.
TEST(RegistryConversion, PlainJsonEntriesAndThrows) {
  // This form passes the lambda the whole argument array, so it unpacks a[0] itself.
  auto plain = entry("plain", 1, {}, app::OpFn({A::text}, [](const json& a) -> json { return a[0].get<std::string>() + "!"; }));
  EXPECT_EQ(app::call_entry(plain, json{"hi"}).body, json({{"result", "hi!"}}));
  auto quiet = entry("quiet", 0, {}, app::takes<>([] {}));
  EXPECT_EQ(app::call_entry(quiet, json::array()).body, json({{"result", nullptr}}));
  // The return type is spelled out because a body that only throws would be deduced as void.
  auto thrower = entry("thrower", 0, {}, app::takes<>([]() -> json { throw std::runtime_error("database is locked"); }));
  auto r = app::call_entry(thrower, json::array());
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, json({{"error", "database is locked"}, {"code", "internal"}}));
  EXPECT_EQ(app::call_operation("no_such_operation", json::array()).body,
            json({{"error", "unknown operation: no_such_operation"}, {"code", "not_found"}}));
}
