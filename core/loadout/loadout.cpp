#include "core/loadout/loadout.h"

#include <optional>
#include <unordered_map>

#include "core/bridge/refresh.h"
#include "core/db/user_db.h"
#include "core/log/log.h"

namespace hoardex::loadout {
namespace {

// The outermost LockMemo's locks on this thread; null when none lives.
thread_local std::unordered_map<std::string, bool>* t_locks = nullptr;
thread_local int t_locks_depth = 0;

// What the same LockMemo has seen on a character's ports, keyed by geid and
// port path: a session repeats what is worn on every attachment line.
struct Port {
  bool exists = false;              // a row for the port
  std::optional<std::string> cls;   // its ClassName (null in the row: none)
};
thread_local std::unordered_map<std::string, Port>* t_ports = nullptr;

std::string port_key(const std::string& geid, const std::string& port_path) {
  std::string k;
  k.reserve(geid.size() + 1 + port_path.size());
  k.append(geid).push_back('\0');
  k.append(port_path);
  return k;
}

void forget_ports() {
  if (t_ports) t_ports->clear();
}

// Fails open: a lock that cannot be read does not freeze the loadout.
bool locked(db::Connection& c, const std::string& geid, const char* tag) {
  try {
    if (t_locks) {
      if (auto it = t_locks->find(geid); it != t_locks->end()) return it->second;
    }
    auto row = c.query_one("SELECT locked FROM character WHERE geid = ? LIMIT 1", {geid});
    bool yes = row && row->text("locked") == "YES";
    if (t_locks) t_locks->emplace(geid, yes);
    return yes;
  } catch (const std::exception& e) {
    log::line(std::string(tag) + " is_loadout_locked error for GEID " + geid + ": " + e.what());
    return false;
  }
}

}  // namespace

LockMemo::LockMemo() {
  if (t_locks_depth++ > 0) return;
  t_locks = new std::unordered_map<std::string, bool>();
  t_ports = new std::unordered_map<std::string, Port>();
}

LockMemo::~LockMemo() {
  if (--t_locks_depth > 0) return;
  delete t_locks;
  t_locks = nullptr;
  delete t_ports;
  t_ports = nullptr;
}

void forget_locks() {
  if (t_locks) t_locks->clear();
}

bool is_loadout_locked(const std::string& geid) {
  try {
    auto c = db::open_user_db();
    return locked(c, geid, "[LOADOUT]");
  } catch (const std::exception& e) {
    log::line("[LOADOUT] is_loadout_locked error for GEID " + geid + ": " + e.what());
    return false;
  }
}

bool commit_equip(const std::string& geid, const std::string& port_path, const std::string& class_name) {
  try {
    auto c = db::open_user_db();
    // Inside a booking group's transaction the reads below already see one
    // state and the one write is atomic by itself: no savepoint is needed
    // (the attachment lines of a session are most of its lines).
    std::optional<db::Transaction> tx;
    if (!c.in_transaction()) tx.emplace(c);
    if (locked(c, geid, "[LOADOUT]")) {
      log::line("[LOADOUT] LOCKED: Skipping equip for GEID " + geid + " (" + class_name + ").");
      return false;
    }
    // A port that already holds the class is left as it is: the attachment
    // lines of a session repeat what is worn many times over.
    std::string key;
    Port port;
    bool known = false;
    if (t_ports) {
      key = port_key(geid, port_path);
      if (auto it = t_ports->find(key); it != t_ports->end()) {
        port = it->second;
        known = true;
      }
    }
    if (!known) {
      auto row = c.query_one("SELECT ClassName FROM loadout WHERE geid = ? AND port_path = ? LIMIT 1", {geid, port_path});
      port.exists = row.has_value();
      if (row && !row->is_null("ClassName")) port.cls = row->text("ClassName");
    }
    if (!port.exists)
      c.run("INSERT INTO loadout (geid, port_path, ClassName) VALUES (?, ?, ?)", {geid, port_path, class_name});
    else if (port.cls != class_name)
      c.run("UPDATE loadout SET ClassName = ? WHERE geid = ? AND port_path = ?", {class_name, geid, port_path});
    if (tx) tx->commit();
    if (t_ports) (*t_ports)[key] = Port{true, class_name};
    bridge::debounce_ui_refresh(geid);
    return true;
  } catch (const std::exception& e) {
    log::line(std::string("[LOADOUT ERROR] Equip failed: ") + e.what());
    return false;
  }
}

void commit_removal(const std::string& geid, const std::string& class_name) {
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    if (locked(c, geid, "[LOADOUT]")) {
      log::line("[LOADOUT] LOCKED: Skipping removal for GEID " + geid + " (" + class_name + ").");
      return;
    }
    auto row = c.query_one("SELECT port_path FROM loadout WHERE geid = ? AND ClassName = ? ORDER BY rowid LIMIT 1",
                           {geid, class_name});
    if (row && !row->is_null("port_path")) {
      const std::string path = row->text("port_path");
      // The path itself and what hangs beneath it, by exact prefix: port names
      // may hold "_" and "%", which LIKE would read as wildcards.
      const std::string below = path + ":";
      c.run("DELETE FROM loadout WHERE geid = ? AND (port_path = ? OR substr(port_path, 1, length(?)) = ?)",
            {geid, path, below, below});
      forget_ports();
    }
    tx.commit();
    bridge::debounce_ui_refresh(geid);
  } catch (const std::exception& e) {
    log::line(std::string("[LOADOUT ERROR] Removal failed: ") + e.what());
  }
}

void _clear_loadout(const std::string& geid) {
  try {
    auto c = db::open_user_db();
    c.run("DELETE FROM loadout WHERE geid = ?", {geid});
    forget_ports();
    log::line("[STARTUP] Loadout cleared for GEID " + geid + ".");
  } catch (const std::exception& e) {
    log::line("[STARTUP] _clear_loadout error for GEID " + geid + ": " + e.what());
  }
}

bool clear_loadout_unless_locked(const std::string& geid) {
  try {
    auto c = db::open_user_db();
    db::Transaction tx(c);
    if (locked(c, geid, "[LOADOUT]")) return false;
    c.run("DELETE FROM loadout WHERE geid = ?", {geid});
    tx.commit();
    forget_ports();
    log::line("[STARTUP] Loadout cleared for GEID " + geid + ".");
  } catch (const std::exception& e) {
    log::line("[STARTUP] _clear_loadout error for GEID " + geid + ": " + e.what());
  }
  return true;
}

}  // namespace hoardex::loadout
