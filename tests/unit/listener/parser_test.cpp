// The parser: stamps, the literal pre-test, identity, location, gatekeeper
// and session start, reset and session end, idle housekeeping.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "core/ledger/location_context.h"
#include "core/listener/identity.h"
#include "core/listener/literal_set.h"
#include "core/listener/mark.h"
#include "core/listener/pattern.h"
#include "core/listener/recogniser.h"
#include "core/listener/stamp.h"
#include "core/settings/settings.h"
#include "unit/support/listener_fixture.h"
#include "unit/support/test_knobs.h"

using namespace hoardex;
using namespace hoardex::listener;
using hoardex::testing::ListenerTest;

namespace {

// The sample lines that carry a player share one name or geid, so they can be mixed in one test.
// Their stamps rise from 10:00:00.100 to 10:02:00, and the two builders below continue at
// 10:03:00, so feeding them in this order keeps log time running forward.
const std::string kHandshake =
    "<2026-03-01T10:00:00.100Z> [Notice] <Expect Incoming Connection> session=abc nickname=\"Vexa_Nova\" "
    "playerGEID=100200300400 [Team_Network][Network][Gateway]";
const std::string kQuery =
    "<2026-03-01T10:00:01.000Z> [Notice] <InventoryManagementRequest> Queued Request[14] Type[QueryInventory] "
    "for 'Vexa_Nova' [100200300400] Source Inventory[INVALID] Target Inventory[INVALID].";
const std::string kJoin =
    "<2026-03-01T10:01:00.000Z> [Notice] <Join PU> address[10.0.0.1] port[64370] shard[pub_test_1] "
    "locationId[1] [Team_GameServices][GIM][Matchmaking]";
const std::string kFetch =
    "<2026-03-01T10:02:00.000Z> [Notice] <CEntityComponentShipListProvider::FetchShipData> Getting player insured "
    "entitlements for player 100200300400 [Team_GameServices][ASOP]";

// A location arrives in two lines: this one gives the key, which waits in pending_location_key,
// and a line built by inv_request gives the id that completes it. Tests feed them in that order;
// the other way round the id finds no key waiting.
std::string loc_request(const std::string& key) {
  return "<2026-03-01T10:03:00.000Z> [Notice] <RequestLocationInventory> Player[Vexa_Nova] requested inventory for "
         "Location[" + key + "] [Team_CoreGameplayFeatures][Inventory]";
}
std::string inv_request(const std::string& id) {
  return "<2026-03-01T10:03:00.050Z> [Notice] <RequestInventory> Request[4] Inventory[100200300400:Location:" + id +
         "] [Team_CoreGameplayFeatures][Inventory]";
}

// Counts the calls of each hook. The counters are atomic because background threads raise them
// while the test thread reads them; scan_path is a string and needs mu on both sides. The scan
// hook writes the path before it raises its counter, so a test that has seen the count finds the
// path in place.
struct HookLog {
  std::atomic<int> check{0}, scan{0}, startup{0}, seed{0}, home{0}, storage{0};
  std::mutex mu;
  std::string scan_path;
};

}  // namespace

// The stamp is the text between the first "<" and its ">", whatever it holds; whether that text is
// a UTC time is a second question. So "x <local>:123 <2026-...>" gives "local" and false, although
// a well-formed stamp follows later in the line.
TEST(ListenerStamp, RuleAndIsoShape) {
  struct Case {
    std::string line, stamp;
    bool utc;
  } cases[] = {
      {"<2026-05-26T11:53:34.691Z> [Notice] x", "2026-05-26T11:53:34.691Z", true},
      {"<2026-05-26T11:53:34Z> x", "2026-05-26T11:53:34Z", true},
      {"no brackets at all", "", false},
      {"a > b < c", "", false},  // ">" before "<"
      {"x <local>:123 <2026-05-26T11:53:34.691Z>", "local", false},
      {"<> empty", "", false},
      {"<2026-05-26 11:53:34.691Z> space", "2026-05-26 11:53:34.691Z", false},
      {"<2026-05-26T11:53:34.691> no zone", "2026-05-26T11:53:34.691", false},
      {"<2026-05-26T11:53:34.Z> no digits", "2026-05-26T11:53:34.Z", false},
      {"<9999-99-99T99:99:99.999Zjunk>", "9999-99-99T99:99:99.999Zjunk", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(log_stamp(c.line), c.stamp) << c.line;
    EXPECT_EQ(is_utc_stamp(log_stamp(c.line)), c.utc) << c.line;
  }
  // For a line without a stamp, line_time gives a word where log_stamp gives empty text, so
  // callers of the two must test for different values.
  EXPECT_EQ(line_time("no stamp"), "UNKNOWN");
}

// The mark checks only the bytes of a stamp that differ from it, so these
// cases put the fault after the shared prefix, and one behind a mark that
// does not have the shape itself.
TEST(ListenerStamp, MarkAdvancesOnlyToLaterUtcStamps) {
  struct Case {
    std::string mark, stamp;
    bool moved;
  } cases[] = {
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:01:00.001Z", true},
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:02:00Z", true},
      {"", "2026-03-01T10:01:00.000Z", true},
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:01:00.000Z", false},  // equal
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:00:59.999Z", false},  // earlier
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:0x:00.000Z", false},  // later, bad byte
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:01:00.000Zjunk", false},
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:01:00.000ZZ", false},
      {"2026-03-01T10:01:00", "2026-03-01T10:01:00.5Z", true},
      {"2x26-03-01T10:01:00.000Z", "2x26-03-01T10:01:00.001Z", false},  // the mark's bytes are not trusted
      {"2x26-03-01T10:01:00.000Z", "2y26-03-01T10:01:00.001Z", false},
  };
  for (const auto& c : cases) {
    // The mark can be planted with any text, even one that is no time, which is how the last cases
    // get a mark of the wrong shape. A refused stamp must leave that text as it was, which the
    // check of log_hwm() below confirms.
    set_log_hwm(c.mark);
    EXPECT_EQ(advance_log_hwm(c.stamp), c.moved) << c.mark << " <- " << c.stamp;
    EXPECT_EQ(log_hwm(), c.moved ? c.stamp : c.mark) << c.mark << " <- " << c.stamp;
  }
  // The mark outlives this test, and a late one left behind would make a later test's stamps look
  // old.
  set_log_hwm("");
}

// The mask tells whether a literal occurs, not where, and its bit number is the order of add.
// Nested literals must set both bits: a text holding "aaaaab" (bit 8) also holds "ab" (bit 5).
TEST(ListenerLiterals, ScanAgreesWithFindOnRandomText) {
  LiteralSet set;
  std::vector<std::string> lits = {"<Join PU>", "playerGEID=", "Location:", "RequestLocationInventory",
                                   "<RequestInventory>", "ab", "Request[", "RSI Disc.", "aaaaab", "xyz"};
  for (const auto& l : lits) set.add(l);
  set.compile();
  std::mt19937 rng(7);
  const std::string alphabet = "abxyz<>[]:= PURLJoinGEIDocat";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // The count is of pieces, not bytes: up to 79 letters or whole literals. Zero is possible too,
    // so the empty text is among the rounds, and it must give an empty mask.
    size_t n = rng() % 80;
    for (size_t i = 0; i < n; ++i) {
      if (rng() % 9 == 0) text += lits[rng() % lits.size()];
      else text += alphabet[rng() % alphabet.size()];
    }
    LiteralMask m = set.scan(text);
    for (size_t i = 0; i < lits.size(); ++i)
      ASSERT_EQ(m.test(i), text.find(lits[i]) != std::string::npos) << "'" << text << "' lit " << lits[i];
  }
}

// Fixture that replaces the hooks with counters, so a test can see which background work a line
// sets off without doing that work. To check an exact count, wait with settle for the calls that
// must come, then with all_ended if a surplus call has to be ruled out.
class ListenerParser : public ListenerTest {
 protected:
  void SetUp() override {
    ListenerTest::SetUp();
    // The hooks run on background threads that a failed test may leave
    // running past its end: they share ownership of what they write.
    auto h = hooks_ptr_;
    hooks::set_check_already_in_pu([h] { ++h->check; });
    hooks::set_retroactive_full_scan([h](const std::string& p) {
      std::lock_guard l(h->mu);
      h->scan_path = p;
      ++h->scan;
    });
    hooks::set_delayed_startup_scan([h] { ++h->startup; });
    hooks::set_seed_default_blueprints([h](const std::string&) { ++h->seed; });
    hooks::set_home_check([h](const std::string&, const std::string&) { ++h->home; });
    hooks::set_reset_storage_cache([h] { ++h->storage; });
  }
  // Background hooks run on their own threads: woken as each of them ends.
  static void settle(const std::atomic<int>& v, int want) {
    // Running out of time does not fail the test here; the EXPECT_EQ after the call reports the
    // shortfall. The condition is "at least", so this wait alone cannot show that a hook ran too
    // often.
    wait_background_until(5, [&] { return v.load() >= want; });
  }
  // Every hook thread started so far has ended: what they counted is final.
  static void all_ended() { ASSERT_TRUE(wait_background_idle(5)); }
  // Gives an empty optional when the geid has no row. Tests that use -> on the result directly
  // rely on the row having been inserted or synced before.
  std::optional<db::Row> character(const std::string& geid) {
    auto c = db();
    return c.query_one("SELECT * FROM character WHERE geid = ?", {geid});
  }
  // Must stay declared before hooks_, which is bound to the object this pointer holds: members are
  // initialised in the order of their declaration.
  std::shared_ptr<HookLog> hooks_ptr_ = std::make_shared<HookLog>();
  HookLog& hooks_ = *hooks_ptr_;
};

// An identity learned while the gate is closed locks the name and geid, tells the page, writes the
// character row and starts three hooks: check, home and seed. The full replay is not among them,
// as no active session has begun.
TEST_F(ListenerParser, IdentityFromHandshakeWhilePassive) {
  feed({kHandshake});
  EXPECT_EQ(get_current_name(), "Vexa_Nova");
  EXPECT_EQ(get_current_geid(), "100200300400");
  EXPECT_TRUE(log_.contains("[SYSTEM] Master Identity Lock: Vexa_Nova [100200300400]"));
  EXPECT_EQ(window_->count("receiveCharacterName(\"Vexa_Nova\");"), 1u);
  auto row = character("100200300400");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("nickname"), "Vexa_Nova");
  EXPECT_EQ(row->text("last_seen"), "2026-03-01T10:00:00.100Z");
  settle(hooks_.check, 1);
  settle(hooks_.home, 1);
  settle(hooks_.seed, 1);
  EXPECT_EQ(hooks_.check.load(), 1);
  EXPECT_EQ(hooks_.seed.load(), 1);
  EXPECT_EQ(hooks_.home.load(), 1);
  EXPECT_EQ(hooks_.scan.load(), 0);

  // The same identity again: nothing at all.
  window_->clear();
  log_.clear();
  // The line is an hour later and has another form, but the same name and geid. The pair decides
  // whether something changed, so the row keeps its last_seen of 10:00:00.100.
  feed({"<2026-03-01T11:00:00.000Z> nickname=\"Vexa_Nova\" playerGEID=100200300400"});
  EXPECT_TRUE(window_->scripts().empty());
  EXPECT_TRUE(log_.lines().empty());
  EXPECT_EQ(character("100200300400")->text("last_seen"), "2026-03-01T10:00:00.100Z");
  // The counts below must not have grown. Without this wait a surplus hook thread could still be
  // on its way and the test would pass by luck.
  all_ended();
  EXPECT_EQ(hooks_.check.load(), 1);
  EXPECT_EQ(hooks_.seed.load(), 1);

  // Same geid, new nickname: a change, the row follows.
  feed({"<2026-03-01T11:00:01.000Z> [Notice] <InventoryManagementRequest> Queued Request[2] "
        "Type[QueryInventory] for 'Vexa_Renamed' [100200300400] Source"});
  EXPECT_EQ(get_current_name(), "Vexa_Renamed");
  EXPECT_EQ(character("100200300400")->text("nickname"), "Vexa_Renamed");
  // A changed nickname updates the existing row for the geid, and last_seen takes the stamp of the
  // line that brought the change.
  EXPECT_EQ(character("100200300400")->text("last_seen"), "2026-03-01T11:00:01.000Z");
}

// The saved mark is checked when it is loaded. A text that is no UTC stamp is dropped with a log
// line; an empty one just means there is no mark yet and is not worth a message.
TEST_F(ListenerParser, ASavedMarkThatIsNoLogTimeIsIgnored) {
  struct Case {
    std::string saved, loaded;
    bool logged;
  } cases[] = {
      {"2026-03-01T10:01:00.000Z", "2026-03-01T10:01:00.000Z", false},
      {"", "", false},
      {"local", "", true},  // would sort after every real time
  };
  for (const auto& c : cases) {
    settings::save_log_hwm(c.saved);
    log_.clear();
    load_log_hwm();
    EXPECT_EQ(log_hwm(), c.loaded) << c.saved;
    EXPECT_EQ(log_.any_contains("log_hwm.txt holds no log time"), c.logged) << c.saved;
    // This is why a bad mark must go: stamps compare as text and "local" sorts after "2026-...",
    // so a kept "local" would refuse this stamp and the mark would stand still for good.
    EXPECT_TRUE(advance_log_hwm("2026-03-01T10:02:00.000Z")) << c.saved;
  }
}

TEST_F(ListenerParser, IdentityPatterns) {
  struct Case {
    std::string line, name, geid;
  } cases[] = {
      {kQuery, "Vexa_Nova", "100200300400"},
      // Both in one line: the handshake wins.
      {"<t> Type[QueryInventory] for 'Query_Name' [555] nickname=\"Shake_Name\"  playerGEID=777", "Shake_Name",
       "777"},
      {"<t> nickname=\"\" playerGEID=1", "", ""},               // empty nickname: no match
      {"<t> nickname=\"A\" playerGEID=", "", ""},               // no digits
      {"<t> Type[QueryInventory] for 'B' [12x]", "", ""},       // not all digits
      {"<t> nickname=\"Tab\"\tplayerGEID=42 rest", "Tab", "42"},  // any white space between
  };
  for (const auto& c : cases) {
    // The cases that expect no match check for empty values, so the identity taken from the case
    // before has to be gone first.
    reset_state_for_tests();
    feed({c.line});
    EXPECT_EQ(get_current_name(), c.name) << c.line;
    EXPECT_EQ(get_current_geid(), c.geid) << c.line;
  }
}

// Opening the gate and starting a session are two things. A ship-list line opens the gate but
// leaves pu_start_time at 0; a Join PU line sets the start time and starts the delayed startup
// scan, also when the gate is open already.
TEST_F(ListenerParser, GatekeeperAndSessionStart) {
  feed({kFetch});  // opens the gate, but is not a session start
  EXPECT_TRUE(get_pu_status());
  // Zero stands for "no session start seen yet". A first identity that arrives in this state, with
  // the gate open, starts the full replay; see the test of the ship-list opening below.
  EXPECT_EQ(state().pu_start_time.load(), 0.0);
  EXPECT_TRUE(log_.contains("[GATEKEEPER] Match Found: " + kFetch));
  EXPECT_TRUE(log_.contains("[SYSTEM] PU Session Verified. Gatekeeper OPEN."));
  // The page is told all the same: the session is open.
  EXPECT_EQ(window_->count("receiveMonitoringState(true);"), 1u);
  EXPECT_TRUE(log_.contains("[IDENTITY] FetchShipData GEID 100200300400 not in character table — ignored."));
  EXPECT_EQ(get_current_geid(), "");

  log_.clear();
  feed({"  " + kJoin + "  "});
  EXPECT_FALSE(log_.any_contains("[GATEKEEPER] Match Found"));  // already open
  EXPECT_GT(state().pu_start_time.load(), 0.0);
  EXPECT_EQ(window_->count("receiveMonitoringState(true);"), 2u);
  settle(hooks_.startup, 1);
  EXPECT_EQ(hooks_.startup.load(), 1);

  feed({kJoin});  // every Join PU is a session start again
  EXPECT_EQ(window_->count("receiveMonitoringState(true);"), 3u);
  settle(hooks_.startup, 2);
  EXPECT_EQ(hooks_.startup.load(), 2);

  // Active after a live Join PU: a new identity starts neither check nor replay.
  feed({kHandshake});
  settle(hooks_.home, 1);
  // Home runs for this identity, so waiting for it shows that the identity was handled; only when
  // the other threads have ended as well do the zeros below mean anything.
  all_ended();
  EXPECT_EQ(hooks_.check.load(), 0);
  EXPECT_EQ(hooks_.scan.load(), 0);
}

TEST_F(ListenerParser, GatekeeperTrimsTheLoggedLine) {
  feed({"\t " + kJoin + " \t"});
  EXPECT_TRUE(log_.contains("[GATEKEEPER] Match Found: " + kJoin));
}

TEST_F(ListenerParser, FirstIdentityAfterShipListOpeningStartsTheReplay) {
  hoardex::testing::TempDir game;
  // The replay path is built from this setting plus "Game.log", so it has to be stored before the
  // lines are fed.
  settings::write_settings("settings", {{"source", game.path().string()}});
  // Order matters: the ship-list line opens the gate without a start time or a known identity,
  // then the handshake brings the first identity, which sets the start time and starts the replay.
  // With a Join PU line in front instead, neither the check nor the replay would run.
  feed({kFetch, kHandshake});
  EXPECT_GT(state().pu_start_time.load(), 0.0);
  // Once when the ship-list line opened the gate, once as the active period starts.
  EXPECT_EQ(window_->count("receiveMonitoringState(true);"), 2u);
  settle(hooks_.scan, 1);
  EXPECT_EQ(hooks_.scan.load(), 1);
  {
    std::lock_guard l(hooks_.mu);
    EXPECT_EQ(hooks_.scan_path, (game.path() / "Game.log").string());
  }
  EXPECT_EQ(hooks_.check.load(), 0);
}

// The ship-list line carries a geid but no name, so the name has to come from a character row
// stored before. Without such a row the geid is ignored, as GatekeeperAndSessionStart shows.
TEST_F(ListenerParser, ShipListFetchIdentityFromAnEarlierRun) {
  {
    auto c = db();
    c.run("INSERT INTO character (geid, nickname, last_seen) VALUES ('100200300400', 'Vexa_Nova', 'old')");
  }
  feed({kFetch});
  EXPECT_EQ(get_current_name(), "Vexa_Nova");
  EXPECT_TRUE(log_.contains("[SYSTEM] Master Identity Lock (FetchShipData): Vexa_Nova [100200300400]"));
  EXPECT_EQ(window_->count("receiveCharacterName(\"Vexa_Nova\");"), 1u);
  // The row is only read on this path: 'old' would have been replaced by the line's stamp had the
  // sync of the handshake run.
  EXPECT_EQ(character("100200300400")->text("last_seen"), "old");  // not written
  settle(hooks_.seed, 1);
  EXPECT_EQ(hooks_.seed.load(), 1);
  // Known now: a later fetch line is not looked at.
  log_.clear();
  feed({kFetch});
  EXPECT_TRUE(log_.lines().empty());
}

// Keys match without regard to case; the narrowed search must find every
// spelling the full comparison would, and fall back for keys it cannot narrow.
TEST_F(ListenerParser, LocationKeysMatchInAnyCase) {
  {
    auto c = db();
    c.run("INSERT INTO location (location_key, location_name) VALUES ('rr_test_one', 'One'), ('Mixed_Key', 'Mixed'), "
          "('x', 'Short'), ('\xC3\xA9_key', 'Accent'), ('~~tilde', 'Tilde'), ('ab_dup', 'Dup Lower'), "
          "('AB_dup', 'Dup Upper'), ('9_lives', 'Digits')");
  }
  // Two rows differ only in case, and there the exact spelling wins: "AB_dup" gives 'Dup Upper'
  // and "ab_dup" gives 'Dup Lower'. A key that is just the start of a stored one, such as
  // "rr_test_on", is no match, and neither is the empty key.
  struct Case {
    std::string key, name;
  } cases[] = {
      {"RR_Test_One", "One"},          {"rr_test_one", "One"},    {"mixed_key", "Mixed"},
      {"MIXED_KEY", "Mixed"},          {"X", "Short"},            {"\xC3\xA9_KEY", "Accent"},
      {"~~TILDE", "Tilde"},            {"AB_dup", "Dup Upper"},   {"ab_dup", "Dup Lower"},
      {"9_LIVES", "Digits"},           {"rr_test_on", "UNKNOWN LOCATION"},
      {"nowhere", "UNKNOWN LOCATION"}, {"", "UNKNOWN LOCATION"},
  };
  for (const auto& c : cases) EXPECT_EQ(get_and_sync_location(c.key, "1"), c.name) << c.key;
}

TEST_F(ListenerParser, LocationResolution) {
  {
    auto c = db();
    c.run("INSERT INTO location (location_key, location_name, inventory_id) VALUES "
          "('rr_test_one', 'Test Station One', '111'), ('rr_test_two', 'Test Station Two', 222)");
  }
  // An id without a key cannot be tied to a place. It is dropped rather than kept for a key that
  // comes later.
  feed({inv_request("999")});  // no pending key: nothing
  EXPECT_EQ(get_current_location_id(), "");

  // The key matches the row 'rr_test_one' in spite of its case, and the id from the log replaces
  // the stored '111' with '333'. The getters, the ledger context, the log and the page must then
  // agree on the place.
  feed({loc_request("RR_Test_One"), inv_request("333")});
  EXPECT_EQ(get_current_location_id(), "333");
  EXPECT_EQ(get_current_location_name(), "Test Station One");
  EXPECT_EQ(ledger::location_context().id, "333");
  EXPECT_EQ(ledger::location_context().name, "Test Station One");
  EXPECT_TRUE(log_.contains("[SYSTEM] Location Session Updated: Test Station One"));
  EXPECT_EQ(window_->count("receiveLocationUpdate(\"Test Station One\");"), 1u);
  {
    util::MutexLock lock(process_lock());
    // The id line has used up the key. Were it left standing, the next inventory line would be
    // booked to this place again without a new location request.
    EXPECT_EQ(state().pending_location_key, "");
  }
  {
    auto c = db();
    EXPECT_EQ(c.query_one("SELECT inventory_id FROM location WHERE location_key='rr_test_one'")->text("inventory_id"),
              "333");
  }
  // An equal id is not rewritten (a trigger counts the updates).
  {
    auto c = db();
    c.exec("CREATE TABLE upd (n INTEGER); CREATE TRIGGER count_upd AFTER UPDATE ON location "
           "BEGIN INSERT INTO upd VALUES (1); END;");
  }
  // The stored id was given as the number 222 and the line brings the text "222"; the two must
  // count as equal, or the trigger records a needless update.
  feed({loc_request("RR_TEST_TWO"), inv_request("222")});
  EXPECT_EQ(get_current_location_name(), "Test Station Two");
  {
    auto c = db();
    EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM upd")->integer("n"), 0);
  }
  // The key waits when the request line has no location id.
  feed({loc_request("nowhere_known"), "<t> [Notice] <RequestInventory> Request[5] Elapsed[0.2] Location: none"});
  {
    util::MutexLock lock(process_lock());
    EXPECT_EQ(state().pending_location_key, "nowhere_known");
  }
  // Another kind of inventory line may also bring the id, and it completes the key that was kept
  // waiting. The key has no row, so the location becomes UNKNOWN LOCATION instead of staying at
  // Test Station Two.
  feed({"<t> [Notice] <Query Inventory> Inventory[1:Location:444]"});
  EXPECT_EQ(get_current_location_name(), "UNKNOWN LOCATION");
  EXPECT_EQ(ledger::location_context().name, "UNKNOWN LOCATION");
  EXPECT_EQ(window_->count("receiveLocationUpdate(\"UNKNOWN LOCATION\");"), 1u);
  // Passive: every resolved location asks for the already-in-PU check.
  settle(hooks_.check, 3);
  // Three places were resolved, with the ids 333, 222 and 444. The id 999 without a key and the
  // line without a location id do not count.
  EXPECT_EQ(hooks_.check.load(), 3);
}

TEST_F(ListenerParser, PrisonLocksTheLoadoutAndLeavingUnlocks) {
  auto locked = [&] { return character("100200300400")->text("locked"); };
  // No character known: the lock is left alone.
  {
    auto c = db();
    c.run("INSERT INTO character (geid, nickname, locked) VALUES ('100200300400', 'Vexa_Nova', 'YES')");
  }
  // The row exists and is locked, but no identity has been taken from the log yet, so there is no
  // geid to unlock.
  feed({loc_request("Elsewhere"), inv_request("1")});
  EXPECT_EQ(locked(), "YES");

  // With the handshake in front, the same two lines now act on a known geid, and a place that is
  // no prison clears the lock. An open lock reads back as empty text, a closed one as "YES".
  feed({kHandshake, loc_request("Elsewhere"), inv_request("1")});
  EXPECT_EQ(locked(), "");
  EXPECT_TRUE(log_.contains("[LOCK] Character 100200300400 → UNLOCKED"));
  feed({loc_request("PrisonMine_Stanton1b"), inv_request("2")});
  EXPECT_EQ(locked(), "YES");
  EXPECT_TRUE(log_.contains("[LOCK] Character 100200300400 → LOCKED"));
  EXPECT_TRUE(log_.contains("[LOCK] Location 'PrisonMine_Stanton1b' — loadout LOCKED for GEID 100200300400."));
  feed({loc_request("Elsewhere"), inv_request("1")});
  EXPECT_EQ(locked(), "");
}

TEST_F(ListenerParser, ResolvedLocationEndsTheStartupScan) {
  // Set by hand, since the startup hook is a mere counter here. A resolved location must clear the
  // flag and log the end of the scan.
  state().startup_scan_active = true;
  feed({kHandshake, loc_request("x"), inv_request("5")});
  EXPECT_FALSE(state().startup_scan_active.load());
  EXPECT_TRUE(log_.contains("[STARTUP] Scan complete. Loadout UI refreshed."));
}

// The name is looked up by inventory id first, then falls back to the current location, and gives
// "UNKNOWN" when there is neither. The unknown id "78" is asked for twice to show both fallbacks.
TEST_F(ListenerParser, ResolveLocationNameFallsBack) {
  {
    auto c = db();
    c.run("INSERT INTO location (location_key, location_name, inventory_id) VALUES ('k', 'Known Place', '77')");
  }
  EXPECT_EQ(_resolve_location_name("77"), "Known Place");
  EXPECT_EQ(_resolve_location_name("78"), "UNKNOWN");
  feed({loc_request("k"), inv_request("77")});
  EXPECT_EQ(_resolve_location_name("78"), "Known Place");  // the current location
}

// With both tables gone, each database step fails and logs for itself, while the state in memory
// is still updated: the geid is taken and the location becomes UNKNOWN LOCATION.
TEST_F(ListenerParser, DatabaseFailuresAreLoggedAndParsingGoesOn) {
  {
    auto c = db();
    c.exec("DROP TABLE character; DROP TABLE location;");
  }
  feed({kHandshake, loc_request("k"), inv_request("9")});
  EXPECT_EQ(get_current_geid(), "100200300400");  // identity taken anyway
  EXPECT_TRUE(log_.any_contains("[ERROR] Character Sync Failed: "));
  EXPECT_TRUE(log_.any_contains("[ERROR] Location DB Sync Failed: "));
  EXPECT_TRUE(log_.any_contains("[LOCK] _set_character_locked error for GEID 100200300400: "));
  EXPECT_EQ(get_current_location_name(), "UNKNOWN LOCATION");
  // Not the plain "UNKNOWN" of the last resort: the lookup fails, and the fallback is the current
  // location, whose name the lines above have set to this text.
  EXPECT_EQ(_resolve_location_name("9"), "UNKNOWN LOCATION");
  EXPECT_TRUE(log_.any_contains("[STORAGE] _resolve_location_name error: "));
  // A lock that cannot be read counts as open, so a caller that must tell "open" from "could not
  // be read" has just the log line to go by.
  EXPECT_FALSE(is_loadout_locked("100200300400"));
  EXPECT_TRUE(log_.any_contains("[LOCK] is_loadout_locked error for GEID 100200300400: "));
  EXPECT_EQ(get_patch(), "");
}

TEST_F(ListenerParser, ResetKeepsShopSlotAndTellsThePage) {
  feed({kHandshake, kJoin, loc_request("k"), inv_request("9")});
  {
    util::MutexLock lock(process_lock());
    auto& s = state();
    // The shop and the commodity purchase are filled alike, each with a deadline, because reset
    // treats them differently: the commodity slot and its deadline are cleared, the shop slot and
    // its deadline of 5 stay.
    s.pending_shop_tx = ShopTx{"item", "1", "Buying", "100200300400", "t"};
    s.shop_validation_deadline = 5;
    s.pending_commodity_tx = CommodityTx{"Buying", "g", 1, 2, "100200300400", "t"};
    s.commodity_validation_deadline = 6;
    s.pending_equips["1"] = {"a", "b"};
    s.recent_blueprints["bp"] = 1;
  }
  double start = state().pu_start_time.load();
  // Drops the scripts sent by the feed above, so that the list compared at the end holds just what
  // the reset sends, in its order.
  window_->clear();
  reset_session_data();
  auto& s = state();
  EXPECT_FALSE(s.pu_gatekeeper.load());
  EXPECT_EQ(get_current_geid(), "");
  EXPECT_EQ(get_current_location_name(), "");
  {
    util::MutexLock lock(process_lock());
    EXPECT_TRUE(s.pending_equips.empty());
    EXPECT_TRUE(s.recent_blueprints.empty());
    EXPECT_FALSE(s.pending_commodity_tx);
    EXPECT_EQ(s.commodity_validation_deadline, 0);
    ASSERT_TRUE(s.pending_shop_tx);
    EXPECT_EQ(s.shop_validation_deadline, 5);
  }
  // The start time survives the reset, so a start time above zero does not prove that a session is
  // open; the gate flag tells that.
  EXPECT_EQ(s.pu_start_time.load(), start);
  EXPECT_EQ(hooks_.storage.load(), 1);
  // The gate was open: the page hears that the mode is passive again.
  EXPECT_EQ(window_->scripts(), (std::vector<std::string>{"receiveCharacterName(\"AWAITING SESSION...\");",
                                                           "receiveLocationUpdate(\"OFFLINE\");",
                                                           "receiveMonitoringState(false);"}));
}

TEST_F(ListenerParser, SessionEndSavesTheMarkAndGoesPassive) {
  feed({kJoin});
  // The mark file gets the committed mark's stamp, not that of a line only
  // parsed (its booking may still be in an open group).
  note_committed_stamp("2026-03-01T10:00:30.000Z");
  // The parsing mark stands 30 seconds ahead of the committed one, so the 10:00:30 expected below
  // shows which of the two was saved. Were 10:01:00 saved, bookings still in an open group could
  // be lost behind it.
  set_log_hwm("2026-03-01T10:01:00.000Z");
  state().startup_scan_active = true;
  window_->clear();
  _deactivate_pu_session();
  EXPECT_FALSE(get_pu_status());
  EXPECT_FALSE(state().startup_scan_active.load());
  EXPECT_EQ(settings::get_log_hwm(), "2026-03-01T10:00:30.000Z");
  auto scripts = window_->scripts();
  // The page gets three calls at session end as after a reset, and the monitoring state comes
  // last.
  ASSERT_EQ(scripts.size(), 3u);
  EXPECT_EQ(scripts.back(), "receiveMonitoringState(false);");
  EXPECT_TRUE(log_.contains("[SYSTEM] PU session ended. Passive monitoring continues — awaiting next session."));
}

// A disconnect needs both a channel tag and a known reason: "Nub destroyed" has the tag without
// the reason, and the line marked "no channel tag" has the reason without the tag. The fast
// shutdown text is enough on its own. A hit returns true and logs exactly one message.
TEST_F(ListenerParser, Killswitches) {
  struct Case {
    std::string line, message;
  } cases[] = {
      {"<t> [Notice] <Channel Process Disconnection> cause=1 reason=\"Remote Disconnect - Player requested "
       "disconnect\"",
       "[SYSTEM] Player requested disconnect."},
      {"<t> CSystem::Quit invoked System Fast Shutdown (ExitOnQuit enabled)", "[SYSTEM] System Fast Shutdown detected."},
      {"<t> [Notice] <Channel Disconnected> cause=2 reason=\"Remote Disconnect - player inactive\"",
       "[SYSTEM] Inactivity disconnect detected."},
      {"<t> [Notice] <Channel Disconnected> cause=30010 reason=\"Nub destroyed\"", ""},
      {"<t> Remote Disconnect - Player requested disconnect (no channel tag)", ""},
      {"<t> system fast shutdown (exitonquit enabled)", ""},  // case-sensitive
  };
  for (const auto& c : cases) {
    log_.clear();
    EXPECT_EQ(check_killswitches(c.line), !c.message.empty()) << c.line;
    if (!c.message.empty()) {
      EXPECT_EQ(log_.lines(), std::vector<std::string>{c.message});
    }
  }
}

TEST_F(ListenerParser, IdleHousekeeping) {
  // Runs the idle steps of the real table by hand with the current clock, so the test need not
  // wait for the log to fall quiet.
  auto run_idle = [] {
    for (const auto& step : table().idle_steps()) step.fn(now());
  };
  auto& s = state();
  {
    util::MutexLock lock(process_lock());
    // The limit is 200 entries: 201 clears the whole container, not just the surplus, while 200 is
    // still allowed. The removal classes sit right on the limit and so must stay, without a log
    // line.
    for (int i = 0; i < 201; ++i) s.pending_equips[std::to_string(i)] = {"p", "c"};
    for (int i = 0; i < 200; ++i) s.pending_removal_classes[std::to_string(i)] = "c";
    for (int i = 0; i < 201; ++i) s.pending_open_nested.push_back({std::to_string(i), {}});
    // The ages lie on both sides of the limits: 10.5 goes and 9 stays for blueprints, 51 goes and
    // 49 stays for rewards. The clock moves on a little before the steps run, so values right at a
    // limit would make the test unsteady.
    s.recent_blueprints["old"] = now() - 10.5;
    s.recent_blueprints["new"] = now() - 9;
    s.mission_reward_cooldowns["old"] = now() - 51;
    s.mission_reward_cooldowns["new"] = now() - 49;
    s.attachment_context = AttachmentContext{"p", "wep_sidearm", now() + 1};
  }
  run_idle();
  {
    util::MutexLock lock(process_lock());
    EXPECT_TRUE(s.pending_equips.empty());
    EXPECT_EQ(s.pending_removal_classes.size(), 200u);
    EXPECT_TRUE(s.pending_open_nested.empty());
    EXPECT_EQ(s.recent_blueprints.count("old"), 0u);
    EXPECT_EQ(s.recent_blueprints.count("new"), 1u);
    EXPECT_EQ(s.mission_reward_cooldowns.count("old"), 0u);
    EXPECT_EQ(s.mission_reward_cooldowns.count("new"), 1u);
    EXPECT_TRUE(s.attachment_context);
  }
  EXPECT_TRUE(log_.contains("[LISTENER] PENDING_EQUIPS overflow — cleared."));
  EXPECT_TRUE(log_.contains("[LISTENER] PENDING_OPEN_NESTED overflow — cleared."));
  EXPECT_FALSE(log_.any_contains("PENDING_REMOVAL_CLASSES"));
  // The attachment context was due 1 after it was set, so it outlives the first run and is past
  // its time once the clock has jumped by 1.5.
  advance_clock_for_tests(1.5);
  run_idle();
  util::MutexLock lock(process_lock());
  EXPECT_FALSE(s.attachment_context);
}

TEST_F(ListenerParser, StatusAndPatch) {
  EXPECT_EQ(get_patch(), "");
  {
    auto c = db();
    c.run("INSERT INTO version (patch, payload_version) VALUES ('4.3.1', '1')");
  }
  EXPECT_EQ(get_patch(), "4.3.1");
  feed({kHandshake, kJoin, loc_request("k"), inv_request("9")});
  auto st = get_session_status();
  EXPECT_EQ(st["geid"], "100200300400");
  EXPECT_EQ(st["name"], "Vexa_Nova");
  // The two flags are independent: in_pu follows the gate, which the Join PU line opened, while
  // monitoring stays false as the lines are fed by hand.
  EXPECT_EQ(st["monitoring"], false);
  EXPECT_EQ(st["in_pu"], true);
  EXPECT_EQ(st["locationid"], "9");
  EXPECT_EQ(st["locationname"], "UNKNOWN LOCATION");
  reset_session_data();
  st = get_session_status();
  // After a reset the status holds null for the geid, whereas get_current_geid() gives an empty
  // string for the same state.
  EXPECT_TRUE(st["geid"].is_null());
  EXPECT_EQ(st["in_pu"], false);
}

TEST_F(ListenerParser, UnsetHooksDoNothingAndLogNothing) {
  // Takes away the counters that SetUp has installed; the lines below would otherwise reach them
  // and prove nothing about unset hooks.
  hooks::clear_all();
  feed({kHandshake, kJoin, loc_request("k"), inv_request("9")});
  reset_session_data();
  all_ended();  // an unset hook starts no thread, but anything started has ended
  for (const auto& l : log_.lines()) EXPECT_EQ(l.find("ERROR"), std::string::npos) << l;
}

TEST(ListenerTable, OrderGatesAndLiteralGroups) {
  reset_state_for_tests();
  std::vector<std::string> ran;
  Registry r;
  // The handler is stored in the registry and runs later, so it holds its own copy of the name;
  // the list it writes to is shared by reference and must outlive the table.
  auto note = [&ran](std::string name) { return [&ran, name](const Line&, const Patterns&) { ran.push_back(name); }; };
  // Registered out of step order; entries of one step keep registration order.
  r.add({"gated late", kStepMoveStaging, Gate::Gated, {{"MARK_A"}}, {}, note("gated late")});
  // This handler changes the shared state, so it may run only under the process lock, which the
  // run lambda below takes before it calls the table.
  r.add({"opens", kStepGatekeeper, Gate::Always, {{"MARK_A"}}, {}, [&ran](const Line&, const Patterns&) REQUIRES(process_lock()) {
           ran.push_back("opens");
           set_identity("Table_Pilot", "1");
           state().pu_gatekeeper = true;
         }});
  // One literal of each group must be in the line: the names within a group are alternatives, the
  // groups themselves are all required. "LONG_PRIMARY_Y and sec" therefore passes, while either
  // half alone does not.
  r.add({"both groups", kStepShop, Gate::Always, {{"LONG_PRIMARY_X", "LONG_PRIMARY_Y"}, {"sec"}}, {},
         note("both groups")});
  r.add({"same step 1", kStepShop, Gate::Always, {{"MARK_A"}}, {}, note("same step 1")});
  r.add({"same step 2", kStepShop, Gate::Always, {{"MARK_A"}}, {}, note("same step 2")});
  // The literals alone decide whether a handler is called. "MARK_B=x" has the literal but no
  // digits, so the handler runs with a failed search and must test the match before it reads a
  // group.
  r.add({"with pattern", kStepRewards, Gate::Always, {{"MARK_B"}}, {R"re(MARK_B=(\d+))re"},
         [&ran](const Line& l, const Patterns& p) {
           Match m = p[0].search(l.text);
           ran.push_back("pattern " + (m ? m.str(1) : std::string("none")));
         }});
  Table t(r);
  auto run = [&](const std::string& text) {
    ran.clear();
    util::MutexLock lock(process_lock());
    t.run(t.prepare(text));
    return ran;
  };
  using V = std::vector<std::string>;
  // The gate opened at step 2 lets the gated entry of the same line run.
  EXPECT_EQ(run("<t> MARK_A"), (V{"opens", "same step 1", "same step 2", "gated late"}));
  EXPECT_EQ(run("LONG_PRIMARY_Y and sec"), (V{"both groups"}));
  EXPECT_EQ(run("LONG_PRIMARY_Y without the other group"), V{});
  EXPECT_EQ(run("sec only"), V{});
  EXPECT_EQ(run("MARK_B=42"), (V{"pattern 42"}));
  EXPECT_EQ(run("MARK_B=x"), (V{"pattern none"}));
  EXPECT_EQ(run("nothing here"), V{});
  // Without a literal, or with an empty group, an entry is refused.
  Registry bad;
  bad.add({"no literal", kStepShop, Gate::Always, {}, {}, note("x")});
  EXPECT_THROW(Table{bad}, std::invalid_argument);
  Registry bad_pattern;
  // Patterns are compiled when the table is built, so a broken one is refused there, before a log
  // line is read. Adding it to the registry raises no error yet.
  bad_pattern.add({"bad pattern", kStepShop, Gate::Always, {{"MARK"}}, {"(unclosed"}, note("x")});
  EXPECT_THROW(Table{bad_pattern}, std::invalid_argument);
  // The "opens" handler has set an identity and opened the gate in state that other tests share.
  reset_state_for_tests();
}

TEST(ListenerPattern, RunawayBacktrackingIsCutOffAndBigLinesStillMatch) {
  Pattern equip(R"re(Request\[(\d+)\].*Class\[(.*?)\].*Port\[(.*?)\])re");
  std::string plain(4u << 20, 'z');
  // The greedy ".*" runs to the end of the 4 MiB tail and has to come all the way back to find the
  // fields. The limit on backtracking must leave room for that.
  const std::string big = "<EquipItem> Request[12] Class[rifle] Port[wep_stocked_2] " + plain;
  Match m = equip.search(big);  // groups are views into `big`
  ASSERT_TRUE(m);
  EXPECT_EQ(m[1], "12");
  EXPECT_EQ(m[2], "rifle");
  // Field names repeated over megabytes make ".*" backtrack without end: the
  // search gives up with an error (the tail loop logs and skips the line).
  std::string runaway = "<EquipItem> Request[1] Class[a] Port[b] ";
  while (runaway.size() < (4u << 20)) runaway += "Request[ Class[ Port[ word ";
  EXPECT_THROW(equip.search(runaway), std::runtime_error);
  // Bytes that are not UTF-8 and NULs are searched safely.
  Pattern loc(R"re(Location\[(.*?)\])re");
  // The length is given because a plain C string would end at the NUL inside "k\0ey". The 21 bytes
  // are 20 written ones plus the closing NUL of the literal, so the text ends in a lone 0xC3 and a
  // NUL.
  const std::string odd("x\xff\xfe Location[k\0ey] \xc3", 21);
  Match l = loc.search(odd);
  ASSERT_TRUE(l);
  EXPECT_EQ(l[1], std::string("k\0ey", 4));
}
