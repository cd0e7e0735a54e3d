#pragma once
// The item view's read model: inventory and worn rows merged into one stack
// per display name, each with its per-place, per-character breakdown.
//
// A ledger of 100,000 rows yields about as many breakdown entries, so the
// merge works on interned ids and writes its JSON text directly; the JSON
// tree is built only for callers that need one.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/db/connection.h"
#include "core/util/text_sink.h"

namespace hoardex::inventory_ui {

class MergedInventory {
 public:
  // Reads character, storage, inventory and loadout. A failing read is
  // logged ("[UI ERROR] Data aggregation failed: ...") and what was merged
  // before it is kept.
  explicit MergedInventory(db::Connection& c);
  ~MergedInventory();
  MergedInventory(MergedInventory&&) noexcept;

  size_t size() const;
  // The list of stack records, sorted by name.
  nlohmann::json to_json() const;
  // The same document as text (to_json().dump()), without building the tree.
  std::string to_json_text() const;
  // The same text to `sink` in pieces of about `piece` bytes; false when the
  // sink refused one.
  bool write_json_text(const util::TextSink& sink, size_t piece) const;

 private:
  template <class Spill>
  bool write(std::string& out, Spill spill) const;
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace hoardex::inventory_ui
