// The recogniser table's line patterns: what each captures on typical lines
// and on the odd ones where a careless rewrite would capture something else
// (a field without its closing bracket, a second field of the same name, an
// empty field before a full one), and control bytes from the log never
// reaching a stored name. Their cost on hostile lines is measured by
// bench/line_patterns, not here.
#include <gtest/gtest.h>

#include <map>

#include "core/listener/families.h"
#include "core/listener/identity.h"
#include "core/listener/pattern.h"
#include "core/listener/recogniser.h"
#include "core/listener/reward_events.h"
#include "core/util/text.h"
#include "unit/support/listener_fixture.h"

using namespace hoardex;
using namespace hoardex::listener;
using namespace std::string_literals;

namespace {

// The table's pattern sources by entry name, as the parser compiles them.
const std::vector<std::string>& sources(const std::string& entry) {
  // Built on the first call by running the lambda once, and const from then on, so the references
  // handed out stay valid for the rest of the run. The pattern lists are copied because the local
  // registry is gone when the lambda returns.
  static const std::map<std::string, std::vector<std::string>> by_name = [] {
    Registry r;
    register_all(r);
    std::map<std::string, std::vector<std::string>> m;
    for (const auto& e : r.recognisers()) m[e.name] = e.patterns;
    return m;
  }();
  // at() throws for a name that is not in the table, so a misspelt entry in a case fails loudly,
  // where operator[] would not even compile on a const map.
  return by_name.at(entry);
}

// Told apart from a real capture by its leading control byte. An empty string could not serve,
// since {""} is itself a valid expectation: the pattern matched and its group was empty.
constexpr const char* kNoMatch = "\x01no match";

}  // namespace

// Each row picks one pattern of one entry and searches one line with it. The odd rows pin which
// field wins: "Request[1] Class[a] Class[b] Port[p]" must give b, the last class, while
// "Location[] Location[b]" must give the empty first field.
TEST(LinePatterns, CaptureWhatTheLinesSay) {
  struct Case {
    std::string entry;
    // Position in the entry's pattern list, so reordering the patterns of an entry means
    // renumbering its rows here.
    size_t index;
    std::string line;
    // Expected captures from group 1 on. Groups of the pattern beyond the end of this list are not
    // compared.
    std::vector<std::string> groups;  // {kNoMatch}: no match
  } cases[] = {
      // Location key: up to the first "]"; a field never closed gives nothing.
      {"location key", 0, "<RequestLocationInventory> Location[Stanton1_Lorville] x]", {"Stanton1_Lorville"}},
      {"location key", 0, "Location[] Location[b]", {""}},
      {"location key", 0, "Location[never closed", {kNoMatch}},
      {"location key", 0, "] Location[a Location[b", {kNoMatch}},
      // Attachments: the class is the second comma field.
      {"startup attachments", 0, "<AttachmentReceived> Attachment[cls_1, rifle_01, 123], Port[wep]", {"rifle_01"}},
      {"startup attachments", 0, "Attachment[a,   spaced, x]", {"spaced"}},
      {"startup attachments", 0, "Attachment[a, b Attachment[c, d, e]", {"b Attachment[c"}},
      {"startup attachments", 0, "Attachment[a,, b,", {kNoMatch}},  // an empty second field
      {"startup attachments", 0, "Attachment[a,, b, Attachment[c, d, e", {"d"}},
      {"startup attachments", 0, "Attachment[only one, field", {kNoMatch}},
      {"startup attachments", 1, "Port[] Port[wep_stocked_2]", {"wep_stocked_2"}},
      {"startup attachments", 1, "Port[open", {kNoMatch}},
      {"attachment scavenging", 1, "Port[] Port[x]", {""}},
      // Equips and stores: the last Class[...] (and Port[...]) of the line.
      {"equip request",
       0,
       "<EquipItem> Request[391] equip from Inventory[27:Container:0] Class[gmni_mag] Rank[a] "
       "Port[Body_ItemPort:Armor_Torso:magazine_attach_8] DependentRequest[4294967295] PostAction[None]",
       {"391", "gmni_mag", "Body_ItemPort:Armor_Torso:magazine_attach_8"}},
      {"equip request", 0, "Request[x] Request[7] Class[a] Port[b]", {"7", "a", "b"}},
      {"equip request", 0, "Request[1] Class[a] Class[b] Port[p]", {"1", "b", "p"}},
      {"equip request", 0, "Request[1] Class[] Port[]", {"1", "", ""}},
      {"equip request", 0, "Request[1] Class[a] no port", {kNoMatch}},
      {"equip request", 0, "Request[1] Port[p] Class[a]", {kNoMatch}},
      {"store request", 0, "<StoreItem> Request[85] store Entity[INVALID] Class[crlf_heal_01] Rank[x]",
       {"85", "crlf_heal_01"}},
      {"store request", 0, "Request[85] Class[open", {kNoMatch}},
      // Open-nested requests and containers.
      {"open-nested request", 1, "Source[] Source[box_1]", {"box_1"}},
      {"open-nested request", 2, "Source Inventory[201:Location:55] x", {"55"}},
      {"open-nested request", 2, "Source Inventory[a:Location:x] b:Location:77]", {"77"}},
      {"open-nested request", 2, "Source Inventory[a:Location:", {kNoMatch}},
      {"token flow", 0, "<Inventory Token Flow> Inventory[box_small_123456789, 123456789]",
       {"box_small", "123456789"}},
      {"token flow", 0, "Inventory[a_123456789, 123456788] Inventory[b_987654321,987654321]",
       {"a_123456789, 123456788] Inventory[b", "987654321"}},
      {"token flow", 0, "Inventory[a_12345678, 12345678]", {kNoMatch}},
      // Move staging fields.
      {"move staging",
       0,
       "<InventoryManagementRequest> Queued Request[11] Type[Move] for 'P' [2019] Source Inventory[INVALID]",
       {"11", "Move"}},
      {"move staging", 0, "Request[1] Type[a] Type[b]", {"1", "b"}},
      {"move staging", 2, "Source Inventory[2019:Location:3] Target Inventory[4:Container:0]", {"2019:Location:3"}},
      {"move staging", 3, "Source Inventory[x] Target Inventory[4:Container:0]", {"4:Container:0"}},
      {"move staging", 3, "Target Inventory[never closed", {kNoMatch}},
      {"move staging", 4, "Item[NONE] action[None]", {"NONE"}},
      {"move staging", 4, "Source[NULL] amount[0] Item[x]", {"NULL"}},
  };
  for (const auto& c : cases) {
    const auto& src = sources(c.entry);
    // Guards the indexing below. A failed ASSERT returns from the whole test, so the rows after it
    // are not run either.
    ASSERT_LT(c.index, src.size()) << c.entry;
    Pattern p(src[c.index]);
    Match m = p.search(c.line);
    SCOPED_TRACE(c.entry + "#" + std::to_string(c.index) + ": " + c.line);
    // Only a lone kNoMatch means "must not match"; such a row has no groups to compare.
    if (c.groups.size() == 1 && c.groups[0] == kNoMatch) {
      EXPECT_FALSE(m);
      continue;
    }
    ASSERT_TRUE(m);
    // Group 0 is the whole match, hence the shift by one: for the first equip row groups[0] is
    // "391" and is compared with m[1].
    for (size_t g = 0; g < c.groups.size(); ++g) EXPECT_EQ(m[g + 1], c.groups[g]) << "group " << g + 1;
  }
}

// The rows rule out a filter that works on single bytes. U+0085 goes as the pair C2 85, yet C2 A0
// stays, and so does E2 80 8B, although its last two bytes lie in the range of the C1 codes. Of an
// escape sequence only the ESC byte goes; "[31m" is plain text and remains.
TEST(TextHelpers, WithoutControlsKeepsEverythingElseByteForByte) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain_name-01", "plain_name-01"},
      {"a\0b"s, "ab"},
      {"\x1b[31mred\x1b[0m", "[31mred[0m"},
      {"tab\there\r\n", "tabhere"},
      {"del\x7f", "del"},
      {"c1\xc2\x85next\xc2\x9f", "c1next"},     // NEL and APC, U+0085 and U+009F
      {"\xc2\xa0nbsp \xc3\xa9t\xc3\xa9", "\xc2\xa0nbsp \xc3\xa9t\xc3\xa9"},  // U+00A0 and accents stay
      {"\xe2\x80\x8bzero width", "\xe2\x80\x8bzero width"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(util::without_controls(c.in), c.out) << c.in;
  // Sequences of two, three and four bytes.
  EXPECT_TRUE(util::is_utf8("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  // In order: a lead byte with nothing after it, an overlong form of NUL, a surrogate (U+D800), a
  // value past U+10FFFF, and a byte that UTF-8 does not use.
  for (const char* bad : {"\xc3", "\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff"})
    EXPECT_FALSE(util::is_utf8(bad)) << bad;
}

class CapturedNames : public hoardex::testing::ListenerTest {};

// The feeds build on each other: the character set by the first is still the current one when the
// later lines arrive. Each block then looks at another place where a captured field is kept.
TEST_F(CapturedNames, ControlBytesNeverReachAStoredName) {
  feed({"<2026-03-01T10:00:00.100Z> [Notice] <Expect Incoming Connection> nickname=\"Ve\x01xa\x1b_Nova\" "
        "playerGEID=100200300400",
        "<2026-03-01T10:01:00.000Z> [Notice] <Join PU> address[10.0.0.1] shard[pub]"});
  EXPECT_EQ(get_current_name(), "Vexa_Nova");
  // The name is checked in the database as well as in memory, as both are filled from the same
  // line.
  auto row = db().query_one("SELECT nickname FROM character WHERE geid = '100200300400'");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("nickname"), "Vexa_Nova");
  // A name of nothing but control bytes is no name.
  feed({"<2026-03-01T10:01:30.000Z> nickname=\"\x01\x02\" playerGEID=5"});
  // The line is ignored as a whole: its playerGEID=5 does not replace the character from the first
  // feed.
  EXPECT_EQ(get_current_geid(), "100200300400");

  // The s suffix keeps the line whole; as a plain C string it would end at the embedded NUL,
  // before the closing bracket.
  feed({"<2026-03-01T10:02:00.000Z> <RequestLocationInventory> Location[Stanton1\0_Lorville\x07] x"s});
  {
    // State is read under the process lock, and the block releases it before the next feed.
    util::MutexLock lock(process_lock());
    EXPECT_EQ(state().pending_location_key, "Stanton1_Lorville");
  }

  // The literal is split after \x02 because a hex escape takes in every hex digit that follows:
  // joined up, the c of "crlf" would become part of it. One s suffix covers all the adjacent
  // pieces it is joined with.
  feed({"<2026-03-01T10:03:00.000Z> [Notice] <EquipItem> Request[31] equip Class[behr\0_rifle\r] "
        "Port[wep\x1b_stocked_2]"s,
        "<2026-03-01T10:03:01.000Z> [Notice] <StoreItem> Request[32] store Class[\x02" "crlf_heal\x7f]"});
  {
    util::MutexLock lock(process_lock());
    // Must come before the lookups below, since operator[] would add an empty entry for a missing
    // key.
    ASSERT_TRUE(state().pending_equips.count("31"));
    EXPECT_EQ(state().pending_equips["31"].class_name, "behr_rifle");
    EXPECT_EQ(state().pending_equips["31"].port_path, "wep_stocked_2");
    EXPECT_EQ(state().pending_removal_classes["32"], "crlf_heal");
  }

  // The item name carries a NUL and the pair C2 85, so "medpen" comes out only if both the single
  // byte and the two-byte control are removed.
  feed({"<2026-03-01T10:04:00.000Z> [Notice] <InventoryManagementRequest> Queued Request[40] Type[Move] "
        "Source Inventory[2019:Location:3] Target Inventory[INVALID] amount[2] Item[med\0pen\xc2\x85]"s});
  // The lambda runs only when the check fails. It prints the captured lines without their
  // controls, so the failure message stays readable.
  EXPECT_TRUE(log_.contains("[INVENTORY] Staged FROM_LOCAL: medpen (Qty: 2)")) << [&] {
    std::string all;
    for (const auto& l : log_.lines()) all += util::without_controls(l) + "\n";
    return all;
  }();
  // The cast matters where char is signed: byte C2 would be -62, count as below 0x20 and fail the
  // check on ordinary UTF-8 text.
  for (const auto& l : log_.lines())
    for (char ch : l) EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20) << util::without_controls(l);
}

// At least one blank must follow "Blueprint:", blanks around the name are trimmed, and one closing
// [BP] is dropped: "[BP]x [BP]:" gives "[BP]x", keeping the tag in front. An empty result stands
// for no name.
TEST(LinePatterns, BlueprintNameUpToTheFirstColon) {
  struct Case {
    std::string line, name;
  } cases[] = {
      {"Added notification \"Received Blueprint: Test Rifle: \" [3] to queue.", "Test Rifle"},
      {"Received Blueprint:  Spaced Name   : x", "Spaced Name"},
      {"Received Blueprint: A: B: C", "A"},
      {"Received Blueprint:\tTabbed:", "Tabbed"},
      {"Received Blueprint: <b Unclosed: x", "<b Unclosed"},  // a tag never closed is not markup
      {"Received Blueprint: Name   [BP]   :", "Name"},
      {"Received Blueprint: [BP]x [BP]:", "[BP]x"},
      {"Received Blueprint: no colon at all", ""},
      {"Received Blueprint:NoBlank:", ""},
      {"Received Blueprint:   : x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(received_blueprint_name(c.line), c.name) << c.line;
}
