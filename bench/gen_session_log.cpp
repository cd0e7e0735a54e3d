// Writes a made-up Game.log of a given size for the catch-up benchmark: one
// PU session that starts near the top of the file (the worst case: the whole
// file is the session), mostly noise lines of the kinds a real log is full
// of, and now and then a trade or blueprint line.
//
//   build/dev/bench/gen_session_log OUT.log [MEGABYTES=500] [GEID=1001] [EVERY=40000]
//
// EVERY: one event line among that many lines (40000 gives about 60 events
// in 500 MB, a busy session; 2000 gives about 1300).
//
// The lines it books are listed on stdout at the end, so a run can be
// checked against the database.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string stamp(long long ms) {
  // 2026-05-26T10:00:00.000Z plus ms; enough for a day.
  long long s = ms / 1000, frac = ms % 1000;
  int h = 10 + static_cast<int>(s / 3600), m = static_cast<int>((s / 60) % 60), sec = static_cast<int>(s % 60);
  char buf[40];
  std::snprintf(buf, sizeof buf, "<2026-05-26T%02d:%02d:%02d.%03lldZ>", h % 24, m, sec, frac);
  return buf;
}

const char* kNoise[] = {
    " [Notice] <ContextEstablisherTaskFinished> establisher=\"CReplicationModel\" message=\"CET completed\" "
    "taskname=\"StreamingComplete\" state=eCVS_Complete(19) status=\"Finished\" runningTime=0.000200 numRuntimeTasks=0 "
    "[Team_Network][Network][Replication][Loading][Persistence]",
    " [Notice] <CSCPlayerPUSpawningComponent::UpdateSpawnLoading> Spawn loading: state=Ready entity=Player_Test_1001 "
    "[Team_CoreGameplayFeatures][Spawning]",
    " [Trace] <Vehicle Control Flow> CVehicleMovementBase::SetDriver: Local client node [1001] requesting control token "
    "for 'TEST_Hauler_0000123' [1234567] [Team_VehicleFeatures][Vehicle]",
    " <Item Streaming> Resource loaded: Objects/Spaceships/Ships/TEST/Hauler/interior/part_07.cga took 2.1 ms "
    "[Team_GraphicsEngine][Streaming]",
    " [Notice] <UpdateNotificationItem> Notification \"Objective Updated: Deliver the cargo : \" [31], Action: Next "
    "[Team_CoreGameplayFeatures][Missions][Comms]",
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.log [MEGABYTES=500] [GEID=1001]\n", argv[0]);
    return 2;
  }
  long long target = (argc > 2 ? std::atoll(argv[2]) : 500) * 1024 * 1024;
  std::string geid = argc > 3 ? argv[3] : "1001";
  long long every = argc > 4 ? std::atoll(argv[4]) : 40000;
  if (every < 10) every = 10;
  FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
  long long written = 0, ms = 0, n = 0;
  int shops = 0, commodities = 0, blueprints = 0;
  auto put = [&](const std::string& text) {
    std::string line = stamp(ms) + text + "\r\n";
    std::fwrite(line.data(), 1, line.size(), f);
    written += static_cast<long long>(line.size());
    ms += 3;
    ++n;
  };
  put(" Log started on Tue May 26 10:00:00 2026");
  put(" [Notice] <Legacy login response> [CIG-net] User Login Success - Handle[Bench_Tester] - Time[1] "
      "nickname=\"Bench_Tester\" playerGEID=" + geid + " [Team_Network][Network]");
  put(" [Notice] <Join PU> address[127.0.0.1] port[64090] shard[bench_shard_001] locationId[-1] [Team_Network][Network]");
  put(" [Notice] <RequestLocationInventory> Player[Bench_Tester] requested inventory for Location[Bench_Station] "
      "[Team_CoreGameplayFeatures][Inventory]");
  put(" [Notice] <RequestInventory> Request[1] Inventory[" + geid + ":Location:100] Location: Bench_Station "
      "[Team_CoreGameplayFeatures][Inventory]");
  long long i = 0;
  while (written < target) {
    ++i;
    if (i % every == 0) {
      switch ((i / every) % 3) {
        case 0:
          put(" [Notice] <CEntityComponentShopUIProvider::SendShopBuyRequest> Sending SShopBuyRequest - shopName[Bench_Shop] "
              "itemName[test_rifle_01] quantity[1] [Team_NAPU][Shops][UI]");
          put(" [Notice] <CEntityComponentShoppingProvider::RmShopFlowResponse> Received RmShopFlowResponse - "
              "result[Success] type[Buy] [Team_NAPU][Shops]");
          ++shops;
          break;
        case 1:
          put(" [Notice] <CEntityComponentCommodityUIProvider::SendCommodityBuyRequest> Sending SendCommodityBuyRequest - "
              "resourceGUID[guid-gold] boxSize[8.000000] unitAmount[1] [Team_NAPU][Shops]");
          ++commodities;
          break;
        default:
          put(" [Notice] <SHUDEvent_OnNotification> Added notification \"Received Blueprint: Bench Blueprint " +
              std::to_string(blueprints % 50) + ": \" [12] to queue. [Team_CoreGameplayFeatures][Missions][Comms]");
          ++blueprints;
      }
      continue;
    }
    put(kNoise[i % 5]);
  }
  std::fclose(f);
  std::printf("lines=%lld bytes=%lld shop_buys=%d commodity_buys=%d blueprint_lines=%d\n", n, written, shops,
              commodities, blueprints);
  return 0;
}
