#pragma once
// Operations the listener calls that belong to other components, as settable
// callbacks. An unset hook does nothing, logs nothing and starts no thread.
// The owning component sets its hook once at load (from its family's
// register_<family>() or from start-up), e.g.
//     listener::hooks::set_seed_default_blueprints(&ledger::seed_default_blueprints);
// Where the listener must run a hook on its own background thread, it does
// the spawning; the hook is the plain body.
#include <functional>
#include <string>

#include "core/listener/state.h"

namespace hoardex::listener::hooks {

using GeidFn = std::function<void(const std::string& geid)>;
using GeidNameFn = std::function<void(const std::string& geid, const std::string& nickname)>;
using PathFn = std::function<void(const std::string& log_path)>;
using VoidFn = std::function<void()>;

// seed_default_blueprints(geid): started on a new background thread at each
// new identity.
void set_seed_default_blueprints(GeidFn fn);
// notify_character_loaded(geid, nickname) (the home check): on a new background
// thread at each new identity; a failure is logged "[OVERLAY] Home check failed: {e}".
void set_home_check(GeidNameFn fn);
// _check_already_in_pu(): on a new background thread when an identity or a
// location is found while the gatekeeper is closed.
void set_check_already_in_pu(VoidFn fn);
// _start_retroactive_full_scan_locked(log_path): called on the line's own
// thread, under process_lock(), when the first identity comes while the
// gatekeeper is open and no active period has begun (it starts its own thread).
void set_retroactive_full_scan(PathFn fn);
// The delayed startup scan (its whole body: wait 3 s, checks, clear, open):
// on a new background thread at every "[Notice] <Join PU>".
void set_delayed_startup_scan(VoidFn fn);
// reset_storage_cache(): called synchronously by the session reset.
void set_reset_storage_cache(VoidFn fn);

// Callers (the listener). Each returns false when the hook is unset.
bool start_seed_default_blueprints(const std::string& geid);
bool start_home_check(const std::string& geid, const std::string& nickname);
bool start_check_already_in_pu();
bool start_retroactive_full_scan(const std::string& log_path) REQUIRES(process_lock());
bool start_delayed_startup_scan();
bool reset_storage_cache();

// Tests: unset every hook.
void clear_all();

}  // namespace hoardex::listener::hooks
