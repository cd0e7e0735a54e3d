// Storage containers in the log (parser step 9): a box opened inside a local
// inventory (request, captured id, completion), carried (token flow) or
// looked at on a freight grid.
#include "core/ledger/storage.h"
#include "core/listener/families.h"
#include "core/listener/identity.h"
#include "core/listener/state.h"
#include "core/log/log.h"
#include "core/util/files.h"

namespace hoardex::listener {
namespace {

// Two spellings of the same message; a line carries one or the other.
const std::vector<std::string> kQueued = {"<InventoryManagementRequest> Queued Request",
                                          "<Inventory Mgmt Request Queued> Queued Request"};
const std::vector<std::string> kCompletion = {"<InventoryManagement>", "<Player Inventory Request Complete>"};
const std::vector<std::string> kSucceeded = {"Result[Succeed]", "Result[succeed]"};

// First of three steps: this one records the request without a storage id, container_id_capture
// fills the id in, and open_nested_completion registers the container and removes the record.
void open_nested_request(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match req = p[0].search(line.text);
  Match src = p[1].search(line.text);
  if (!req || !src) return;
  std::string cls(util::trim(src.name(1)));
  if (cls.empty() || !ledger::is_storage_container_class(cls)) return;
  Match loc = p[2].search(line.text);
  // The location may be absent, in which case completion falls back to the player's current
  // location. The storage id starts empty, which marks the record as waiting for capture.
  ContainerRecord rec{cls, loc ? std::optional<std::string>(loc.str(1)) : std::nullopt, std::nullopt};
  const std::string id = req.str(1);
  auto& pending = state().pending_open_nested;
  // A request id queued again replaces its record in place, as a map would.
  bool replaced = false;
  // The list stays in arrival order because capture serves the first waiting record; a linear
  // search is needed to find an id.
  for (auto& [pid, old] : pending)
    if (pid == id) {
      // Keeps the old position but discards any storage id captured for the earlier request, so
      // the record waits for capture again.
      old = rec;
      replaced = true;
      break;
    }
  if (!replaced) pending.emplace_back(id, std::move(rec));
  log::line("[STORAGE] OpenNestedInventory queued: " + cls + " (req " + id + ")");
}

void container_id_capture(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  auto& pending = state().pending_open_nested;
  // Without a waiting request a container id means nothing here, so the cheap test comes before
  // the pattern search.
  if (pending.empty() || line.contains("Inventory data") || line.contains("Elapsed")) return;
  Match m = p[0].search(line.text);
  if (!m) return;
  // No request id is read from this line, so the container goes to the oldest record still without
  // one. Example: with request 7 already filled and 8 and 9 waiting, the id goes to 8.
  for (auto& [id, rec] : pending)
    if (!rec.storage_id) {
      rec.storage_id = m.str(1);
      log::line("[STORAGE] Captured StorageID " + *rec.storage_id + " for req " + id);
      return;
    }
}

// Matches the completion to its record by request id; an unknown id changes nothing.
void open_nested_completion(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  SessionState& s = state();
  auto& pending = s.pending_open_nested;
  if (pending.empty()) return;
  Match m = p[0].search(line.text);
  if (!m) return;
  const std::string id = m.str(1);
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->first != id) continue;
    ContainerRecord rec = std::move(it->second);
    // The record is moved out first because erase destroys it and invalidates the iterator; each
    // path below returns, so the loop never advances it. Erasing before the id check also stops an
    // unfilled record from taking a later capture.
    pending.erase(it);
    if (!rec.storage_id) return;  // never captured: nothing to register
    std::string place;
    if (rec.location_id)
      place = _resolve_location_name(*rec.location_id);
    else
      place = s.current_location_name.empty() ? "UNKNOWN" : s.current_location_name;
    ledger::upsert_storage_container(s.current_player_id, rec.class_name, *rec.storage_id, place);
    return;
  }
}

// The backreference requires the id to appear twice, which settles where the class name ends.
// Example: "Inventory[Box_A_123456789, 123456789]" gives class "Box_A" and id "123456789".
void token_flow(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match m = p[0].search(line.text);
  if (!m) return;
  std::string cls = m.name(1);
  if (!ledger::is_storage_container_class(cls)) return;
  ledger::upsert_storage_transit(state().current_player_id, cls, m.str(2));
}

// Carries no class name, so it can only move a container the ledger already has to the player's
// current location.
void freight_grid(const Line& line, const Patterns& p) REQUIRES(process_lock()) {
  Match m = p[0].search(line.text);
  if (!m) return;
  SessionState& s = state();
  ledger::update_storage_location_if_exists(s.current_player_id, m.str(1), s.current_location_name);
}

}  // namespace

void register_storage_events(Registry& r) {
  // The third pattern walks to the first ":Location:" whose digits are followed directly by the
  // closing bracket, so "Source Inventory[5:Location:77]" gives 77. The possessive loop never
  // gives text back.
  r.add({"open-nested request",
         kStepStorage,
         Gate::Gated,
         {kQueued, {"Type[OpenNestedInventory]"}},
         {R"(Request\[(\d+)\])", R"(Source\[([^\]]++)(*SKIP)\])", R"(Source Inventory\[(*COMMIT)(?:[^:]++|:(?!Location:\d+\]))*+:Location:(\d+)\])"},
         open_nested_request});
  r.add({"container id capture",
         kStepStorage,
         Gate::Gated,
         {{"<RequestInventory>", "<Query Inventory>"}, {":Container:0"}},
         {R"(\bInventory\[(\d+):Container:0\])"},
         container_id_capture});
  r.add({"open-nested completion", kStepStorage, Gate::Gated, {kCompletion, kSucceeded}, {R"(Request\[(\d+)\])"},
         open_nested_completion});
  r.add({"token flow",
         kStepStorage,
         Gate::Gated,
         {{"<Inventory Token Flow>"}, {"Requesting access token"}},
         {R"(Inventory\[(*COMMIT)(.+?)_(\d{9,}),\s*\2\])"},
         token_flow});
  r.add({"freight grid",
         kStepStorage,
         Gate::Gated,
         {{"Freight Inventory Grid"}, {"Requesting Inventory"}},
         {R"(Requesting Inventory \[(\d+):Container:0\])"},
         freight_grid});
}

}  // namespace hoardex::listener
