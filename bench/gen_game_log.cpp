// Writes a made-up Game.log of a given size whose line mix follows the real
// logs of recent builds: about a quarter of the lines carry a marker: inventory
// requests, attachments, handshakes, ship-list fetches, token flows, the odd
// location request, equip, store, shop, commodity or notification), the rest
// is the game's ordinary chatter; CR LF line ends, ~220 bytes a line.
//
//   gen_game_log OUT.log SIZE_MB [seed] [--no-db-events]
// --no-db-events leaves out the markers whose every occurrence goes to the
// database (location requests, shop and commodity trades, notifications), so
// a replay measures the line path alone.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds each line in two weighted steps, first a kind and then one of its shapes, fills the
// shape's placeholders, puts a time stamp in front and appends it until the byte count reaches the
// wanted size. One random generator feeds every draw, so the order of the draws decides the
// content, and the same arguments repeat the same file on the same standard library. The clock and
// the byte count live in main and are shared by all writes. Three fixed lines come before the
// random ones, so the log opens with a connection and a join.
struct Kind {
  double per_thousand;  // lines of this kind per 1000
  // Alternatives drawn with equal chance, so a kind's weight is split among them: 0.3 over five
  // shapes leaves 0.06 each. The list must not be empty, since its size is the divisor when one is
  // drawn.
  std::vector<std::string> shapes;
  // Holds for the whole kind: a shape that should survive --no-db-events has to sit in a kind
  // without it.
  bool db_event = false;  // each occurrence reads or writes the database
};

// The opening connection line and the filled shapes both take the name and geid from here, so the
// character in later lines is the one that connected.
const std::string kNick = "Bench_Pilot";
const std::string kGeid = "100000000042";

// {n} becomes a number, {id} the character's geid, {nick} its name.
std::vector<Kind> kinds() {
  // Adjacent string literals join into one shape; a comma between them starts another, so a stray
  // comma would cut a log line in two.
  return {
      // markers (densities measured on the real logs of 4.1 and 4.3 builds)
      {75, {"[Notice] <InventoryManagement> New request[{n}] Player[{nick}] Type[MoveItem] SourceInventory[INVALID] "
            "TargetInventory[INVALID] ItemClass[] StoredEntity[NULL] LocallyDetached[No] LocalAttached[NULL, ] "
            "PendingMoves[0, ] Caller[CSCLocalPlayerPersonalThoughtComponent::UpdateInventory] "
            "[Team_CoreGameplayFeatures][Inventory]"}},
      {71, {"[Notice] <AttachmentReceived> Player[{nick}] Attachment[rsi_{n}, behr_rifle_ballistic_01_{n}, {n}] "
            "Status[persistent] Port[wep_stocked_2] Elapsed[0.{n}] [Team_CoreGameplayFeatures][Inventory]"}},
      {42, {"[Notice] <RequestInventory> Request[{n}] Elapsed[0.{n}] for AsyncQueryInventoryData. "
            "[Team_CoreGameplayFeatures][Inventory]",
            "[Notice] <RequestInventory> Request[{n}] Inventory[{id}:Container:0:{n}] "
            "[Team_CoreGameplayFeatures][Inventory]"}},
      {23, {"[Notice] <Channel Connection Complete> map=\"megamap\" gamerules=\"SC_Default\" hostType=\"GameClient\" "
            "remoteAddr=10.0.0.{n}:64370 localAddr=0.0.0.0:64090 connection={3, 0} session=0f{n}ab node_id=0000 "
            "nickname=\"{nick}\" playerGEID={id} uptime_secs=0.0{n} [Team_Network][Network][Gateway]"}},
      {14, {"[Notice] <Inventory Token Flow> Requesting access token for Inventory[OC_StorageBox_{n}, {n}] "
            "[Team_CoreGameplayFeatures][Inventory]"}},
      {13, {"[Notice] <InventoryManagementRequest> Processing Request[{n}] Type[QueryInventory] for '{nick}' [{id}] "
            "Source Inventory[INVALID] Target Inventory[INVALID] CanLockQueue[No] DependentRequest[4294967295] "
            "[Team_CoreGameplayFeatures][Inventory]"}},
      {5, {"[Notice] <RequestInventory> Request[{n}] Inventory[{id}:Location:{n}] [Team_CoreGameplayFeatures][Inventory]"}},
      {3, {"[Notice] <CEntityComponentShipListProvider::FetchShipData> Getting player insured entitlements for "
           "player {id} [Team_GameServices][ASOP]"}},
      {1, {"[Notice] <RequestLocationInventory> Player[{nick}] requested inventory for Location[RR_BENCH_{n}] "
           "[Team_CoreGameplayFeatures][Inventory]"},
       true},
      {1, {"[Notice] <EquipItem> Request[{n}] Player[{nick}] Class[behr_rifle_ballistic_01] Port[Body_ItemPort:"
           "Armor_Torso:backpack:wep_stocked_2] [Team_CoreGameplayFeatures][Inventory]",
           "[Notice] <StoreItem> Request[{n}] Player[{nick}] Class[behr_rifle_ballistic_01] "
           "[Team_CoreGameplayFeatures][Inventory]"}},
      {0.5, {"[Notice] <Channel Disconnected> cause=30010 reason=\"Nub destroyed\" frame={n} isRemote=0 "
             "map=\"megamap\" [Team_Network][Network][Gateway]"}},
      {0.3, {"[Notice] <CEntityComponentShopUIProvider::SendShopBuyRequest> Sending SShopBuyRequest - "
             "playerId[{id}] shopId[{n}] kioskId[{n}] itemName[behr_pistol_ballistic_01] quantity[1] "
             "[Team_CoreGameplayFeatures][Shops][UI]",
             "[Notice] <CEntityComponentShopUIProvider::RmShopFlowResponse> result[Success] shopId[{n}] "
             "[Team_CoreGameplayFeatures][Shops][UI]",
             "[Notice] <CEntityComponentCommodityUIProvider::SendCommodityBuyRequest> playerId[{id}] "
             "resourceGUID[a1b2c3d4-{n}] boxSize[2.000000] unitAmount[{n}] [Team_CoreGameplayFeatures][Shops]",
             "[Notice] <SHUDEvent_OnNotification> Added notification \"Received Blueprint: Bench Optic {n}: \" "
             "[{n}] [Team_CoreGameplayFeatures][Missions]",
             "[Notice] <SHUDEvent_OnNotification> Added notification \"Contract Complete: Bench Delivery {n}: \" "
             "[{n}] [Team_CoreGameplayFeatures][Missions]"},
       true},
      // the game's ordinary chatter
      {120, {"[Notice] <Connection Flow> CSCPlayerPUSpawningComponent::UpdateConnectionFlow: Connection flow "
             "changed to state [{n}] in [0.{n}] seconds [Team_Network][Network][Replication]"}},
      {100, {"[Notice] <ContextEstablisherTaskFinished> establisher=\"CReplicationModel\" message=\"CET completed\" "
             "taskname=\"StreamingProcessing\" state=eCVS_InGame(16) status=Finished runningTime=0.{n} numRuns=1 "
             "map=\"megamap\" gamerules=\"SC_Default\" sessionId=\"0f{n}ab\" [Team_Network][Network][Replication]"}},
      {90, {"[Notice] <CEntityComponentDeliveryItemPortManager> Entity [{n}] port [cargo_{n}] attached "
            "[Team_CoreGameplayFeatures][Cargo]"}},
      {85, {"[Notice] <TransitCarriageStartTransit> Carriage [TransitCarriage_{n}] started transit from gateway "
            "[{n}] to gateway [{n}] [Team_LocationAndTransport][Transit]",
            "[Notice] <TransitCarriageFinishTransit> Carriage [TransitCarriage_{n}] finished transit at gateway [{n}] "
            "[Team_LocationAndTransport][Transit]"}},
      {60, {"[Notice] <CWallet::ProcessClaimToNextStep> Claim [{n}] moved to step [{n}] for wallet [{n}] "
            "[Team_GameServices][Wallet]"}},
      {55, {"[Error] <Missing Interaction Point Params> Entity [interaction_point_{n}] has no params for point "
            "[{n}] [Team_Interaction][Interaction]",
            "[Error] <Damage Map Snapshot With Unordered Z-Curve Id> Snapshot for [{n}] has an unordered id [{n}] "
            "[Team_Ships][Damage]"}},
      {50, {"[Notice] <Vehicle Destruction> CVehicle::OnAdvanceDestroyLevel: Vehicle 'ANVL_Arrow_{n}' [{n}] in "
            "zone 'OOC_Stanton_{n}' [pos x: {n}.{n}, y: {n}.{n}, z: {n}.{n} vel x: 0.{n}, y: 0.{n}, z: 0.{n}] "
            "driven by 'unknown' [0] advanced from destroy level 0 to 1 caused by 'unknown' [{n}] with 'Combat' "
            "[Team_VehicleFeatures][Vehicle]"}},
      {40, {"[Notice] <CSCItemFuelController::RegisterWithExternalSystems> Item [fuel_tank_{n}] registered "
            "[Team_Ships][Fuel]",
            "[Notice] <CLandingArea::OnDoorOpenStateChanged> Landing area [LandingArea_{n}] door state [1] "
            "[Team_Locations][Landing]"}},
      {30, {"Loading entity [EntityClass_{n}] took {n} ms",
            "[Trace] @session: 'bench' pid={n} tid={n} frame={n}",
            "[Notice] <Update group cache> Updated group cache for [{n}] members [Team_Social][Groups]"}},
  };
}

// Copies the shape and swaps placeholders on the way. Each {n} is a fresh draw from 0 to 99999
// without padding, so two of them in one line, or request numbers in different lines, do not match
// up.
std::string fill(const std::string& shape, std::mt19937_64& rng) {
  std::string out;
  // The spare room covers the longest growth among these shapes: the vehicle line has 13 {n}, each
  // at most two characters longer once filled, 26 in all.
  out.reserve(shape.size() + 64);
  for (size_t i = 0; i < shape.size(); ++i) {
    if (shape[i] == '{') {
      // Every '{' in a shape needs a '}' after it. Without one, end is npos, and the loop's ++i
      // would wrap i to 0 and start the shape again without end.
      size_t end = shape.find('}', i);
      std::string key = shape.substr(i + 1, end - i - 1);
      if (key == "n") out += std::to_string(rng() % 100000);
      else if (key == "id") out += kGeid;
      else if (key == "nick") out += kNick;
      else out += "{" + key + "}";
      // Lands on the closing brace; the loop's ++i then steps past it. An unknown key has been
      // written back with its braces, which is how connection={3, 0} comes through unchanged.
      i = end;
    } else {
      out += shape[i];
    }
  }
  return out;
}

// Turns milliseconds into a stamp with its trailing space: 90061007 gives day 02, 01:01:01.007.
// The day runs from 01 to 28 and then starts over, so it stays valid for the month.
std::string stamp(long long ms) {
  long long s = ms / 1000, frac = ms % 1000;
  long long h = (s / 3600) % 24, m = (s / 60) % 60, sec = s % 60, day = 1 + (s / 86400) % 28;
  char buf[40];
  std::snprintf(buf, sizeof buf, "<2026-03-%02lldT%02lld:%02lld:%02lld.%03lldZ> ", day, h, m, sec, frac);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUT.log SIZE_MB [seed]\n", argv[0]);
    return 2;
  }
  // Megabytes to bytes: 1 becomes 1048576. Text that is no number reads as 0, which leaves just
  // the three opening lines.
  const unsigned long long want = std::strtoull(argv[2], nullptr, 10) << 20;
  std::mt19937_64 rng(argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 42);
  // Looked for in the fourth place only, so a seed has to be given before the flag.
  const bool no_db = argc > 4 && std::string(argv[4]) == "--no-db-events";
  // Binary mode keeps the C library from turning the "\n" of "\r\n" into a second CR LF on
  // Windows.
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  auto ks = kinds();
  std::vector<double> weights;
  // A left-out kind gets weight 0 and keeps its place, because the drawn number is used directly
  // as an index into ks.
  for (const auto& k : ks)
    weights.push_back(no_db && k.db_event ? 0 : k.per_thousand);
  // Weights are divided by their sum, so only their ratios count. With every kind in, the sum is
  // 878.8, and a weight of 75 comes out at about 85 lines in 1000.
  std::discrete_distribution<size_t> pick(weights.begin(), weights.end());
  // Ten hours in milliseconds, to agree with the 10:00:00 in the first line's text.
  long long ms = 36000000;
  unsigned long long written = 0;
  // Counts the whole line, stamp and line end included, since the loop below stops on this total.
  auto put = [&](const std::string& body) {
    std::string line = stamp(ms) + body + "\r\n";
    std::fwrite(line.data(), 1, line.size(), out);
    written += line.size();
  };
  put("Log started on Sun Mar 1 10:00:00 2026");
  put("[Notice] <Expect Incoming Connection> session=0fab node_id=0000 nickname=\"" + kNick + "\" playerGEID=" + kGeid +
      " [Team_Network][Network][Gateway]");
  put("[Notice] <Join PU> address[10.0.0.1] port[64370] shard[pub_bench_1] locationId[1] "
      "[Team_GameServices][GIM][Matchmaking]");
  // Tested before each line, so the file ends on a whole line and passes the wanted size by less
  // than one line.
  while (written < want) {
    // Steps of 0 to 6 ms: neighbours may share a stamp, as the three opening lines do.
    ms += rng() % 7;
    const Kind& k = ks[pick(rng)];
    put(fill(k.shapes[rng() % k.shapes.size()], rng));
  }
  std::fclose(out);
  std::fprintf(stderr, "wrote %llu bytes to %s\n", written, argv[1]);
  return 0;
}
