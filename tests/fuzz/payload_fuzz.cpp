// Fuzzes the patch payload reader. Oracles:
//  - a bad payload is refused with PayloadError only (never another
//    exception, a crash or a half-read result);
//  - what is accepted holds what the steps after it rely on (a version,
//    column types fit for SQL text, items of plain values);
//  - an accepted payload, written out again as JSON, reads back the same.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>

#include "core/patch/payload.h"
#include "core/util/files.h"

using namespace hoardex::patch;

namespace {

Json table_json(const TableSpec& t) {
  Json cols = Json::array();
  for (const auto& c : t.columns) cols.push_back({{"name", c.name}, {"type", c.type}});
  return {{"table", t.table}, {"columns", cols}, {"primary_key", t.primary_key}};
}

Json to_json(const Payload& p) {
  Json s = Json::object();
  s["drop_columns"] = Json::array();
  for (const auto& d : p.schema.drop_columns) s["drop_columns"].push_back({{"table", d.table}, {"column", d.column}});
  s["delete_rows"] = Json::array();
  for (const auto& d : p.schema.delete_rows)
    s["delete_rows"].push_back({{"table", d.table}, {"where", d.where}, {"params", d.params}});
  s["add_columns"] = Json::array();
  for (const auto& a : p.schema.add_columns)
    s["add_columns"].push_back({{"table", a.table}, {"column", a.column}, {"type", a.type}});
  s["create_tables"] = Json::array();
  for (const auto& t : p.schema.create_tables) s["create_tables"].push_back(table_json(t));
  s["recreate_tables"] = Json::array();
  for (const auto& t : p.schema.recreate_tables) s["recreate_tables"].push_back(table_json(t));
  Json ids = Json::object(), fixes = Json::object();
  for (const auto& [k, v] : p.location_ids) ids[k] = v;
  for (const auto& [k, v] : p.display_name_fixes) fixes[k] = v;
  return {{"version", p.version},       {"patch_name", p.patch_name},
          {"schema", s},                {"refresh_master_items", p.refresh_master_items},
          {"items", p.items},           {"location_ids", ids},
          {"display_name_fixes", fixes}, {"ini_name", p.ini_name},
          {"ini_data", p.ini_data}};
}

bool filled(const std::string& s) { return !hoardex::util::trim(s).empty(); }

void check(const Payload& p) {
  if (p.version.empty() || hoardex::util::trim(p.version) != p.version) std::abort();
  for (const auto& d : p.schema.drop_columns)
    if (!filled(d.table) || !filled(d.column)) std::abort();
  for (const auto& d : p.schema.delete_rows) {
    if (!filled(d.table)) std::abort();
    for (const auto& v : d.params)
      if (v.is_structured()) std::abort();
  }
  for (const auto& a : p.schema.add_columns)
    if (!filled(a.table) || !filled(a.column) || !is_column_type(a.type)) std::abort();
  for (const auto* list : {&p.schema.create_tables, &p.schema.recreate_tables})
    for (const auto& t : *list) {
      if (!filled(t.table)) std::abort();
      for (const auto& c : t.columns)
        if (!filled(c.name) || !is_column_type(c.type)) std::abort();
      for (const auto& k : t.primary_key)
        if (k.empty()) std::abort();
    }
  for (const auto& rec : p.items) {
    if (!rec.is_object() || rec.empty()) std::abort();
    for (const auto& v : rec)
      if (v.is_structured()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Payload p;
  try {
    p = parse_payload(text);
  } catch (const PayloadError&) {
    return 0;
  } catch (const std::exception&) {
    std::abort();
  }
  check(p);
  // Compared as text: a number beyond a double (1e400) is written as null
  // on both sides, as it would be anywhere the payload is written.
  std::string written = to_json(p).dump();
  try {
    if (to_json(parse_payload(written)).dump() != written) std::abort();
  } catch (const std::exception&) {
    std::abort();
  }
  return 0;
}
