#pragma once
// Release patching at start-up: the schema guardian, the release's patch
// payload (once per user database) and the collection-contract seeding, on
// a background thread of their own.
#include <filesystem>
#include <functional>
#include <string>

namespace hoardex::patch {

// Starts the start-up check and returns at once. `on_applied` (may be empty)
// runs on that thread after a payload was applied in full.
void run_startup_check(std::function<void()> on_applied = {});

// Waits for a running start-up check to end; the program calls it before it
// exits so the thread never outlives main().
void wait_for_startup_check();

// Applies the bundled payload when its version is newer than the user
// database's; true when it was applied in this call.
bool apply_bundled_payload();

// The data patch the user database is at, for the page: its version row's
// payload_version, else the settings key payload_applied_version (kept in
// step with it by every application); empty when neither. A new install's
// copy of the seed carries the release's version though no payload was
// applied on this machine.
std::string get_applied_version();

// The release build: brings its freshly built seed database to the payload's
// version, as if the payload had been applied to it, so a new install (a copy
// of the seed) has nothing to apply. The seed's catalogue is already the
// release's, so a refresh from the seed is left out. Throws on a failure and
// when the payload names no patch (its version would then never be recorded).
void bring_seed_to_payload(const std::filesystem::path& seed_db, const std::filesystem::path& payload_file);

}  // namespace hoardex::patch
