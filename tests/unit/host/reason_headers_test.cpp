// A call that keeps its `false` answer carries its reason in two headers the
// page reads; the body stays what callers of the bare answer expect.
#include <gtest/gtest.h>

#include <httplib.h>

#include "host/server.h"
#include "unit/support/sandbox.h"

using namespace hoardex;
namespace ht = hoardex::testing;
using json = nlohmann::json;

TEST(HostReasonHeaders, AKeptFalseSaysWhyInHeaders) {
  ht::TempDir web;
  ht::write_text(web.path() / "index.html", "<p>page</p>");
  host::Server server(web.path(), [](std::string_view op, const json& args) -> app::CallResult {
    if (op == "refuse") return {200, {{"result", false}}, {}, util::Error{util::Code::not_found, args.at(0).get<std::string>()}};
    if (op == "text") return {200, nullptr, "{\"result\":false}", util::Error{util::Code::internal, "disk I/O error"}};
    return {200, {{"result", true}}};
  });
  int port = server.start();
  httplib::Client cli("127.0.0.1", port);
  httplib::Headers tok{{"X-Hoardex-Token", server.token()}};

  // The client reads the header back percent-decoded: what arrives is the
  // message byte for byte, and line breaks in it never start a header.
  const char* messages[] = {
      "Not added: the item is not in the catalogue.",
      "K\xC3\xBChlbox \"A\" 100%\r\nSet-Cookie: x=1",
      " trailing ",
  };
  for (const char* m : messages) {
    auto r = cli.Post("/api/refuse", tok, json::array({m}).dump(), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(json::parse(r->body), json({{"result", false}}));
    EXPECT_EQ(r->get_header_value("X-Hoardex-Error-Code"), "not_found");
    EXPECT_EQ(r->get_header_value("X-Hoardex-Error"), m);
    EXPECT_FALSE(r->has_header("Set-Cookie"));
  }
  auto text = cli.Post("/api/text", tok, "[]", "application/json");
  EXPECT_EQ(text->body, "{\"result\":false}");
  EXPECT_EQ(text->get_header_value("X-Hoardex-Error-Code"), "internal");
  EXPECT_EQ(text->get_header_value("X-Hoardex-Error"), "disk I/O error");

  auto fine = cli.Post("/api/ok", tok, "[]", "application/json");
  EXPECT_EQ(json::parse(fine->body), json({{"result", true}}));
  EXPECT_FALSE(fine->has_header("X-Hoardex-Error"));
  EXPECT_FALSE(fine->has_header("X-Hoardex-Error-Code"));
  server.stop();
}
