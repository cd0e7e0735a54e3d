/*
 * Turns payload text into a checked Payload before a database is involved, and picks the payload
 * file in a folder. parse_payload builds the JSON document once, then walks its keys through small
 * typed readers that throw PayloadError with the path of the faulty value, so a caller gets a
 * whole Payload or none. A version written as a decimal number needs a second pass over the same
 * text, because the document keeps only its numeric value. SQL is not run here: names and values
 * are carried on as read, and column types are limited to a fixed character set.
 */
#include "core/patch/payload.h"

#include <algorithm>

#include "core/util/files.h"

namespace fs = std::filesystem;

namespace hoardex::patch {
namespace {

// Finds the text of a top-level numeric "version" exactly as written, so that
// 4.10 stays "4.10" and is not read back as the double 4.1.
class VersionText : public nlohmann::json_sax<Json> {
 public:
  std::optional<std::string> raw;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  // The parser hands over the token's source text beside the number, and this is the one event
  // that stores it.
  bool number_float(number_float_t, const string_t& s) override {
    if (at_version_) {
      at_version_ = false;
      raw = s;
      return true;
    }
    return value();
  }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(); }
  bool end_array() override { return close(); }
  bool key(string_t& k) override {
    // Depth 1 means directly inside the root object, so a "version" within "schema" or an item is
    // ignored. The flag is set anew at each key and cleared by the value that follows.
    at_version_ = depth_ == 1 && k == "version";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool value() {
    if (at_version_) raw.reset();  // a later duplicate key of another kind wins, as in the DOM
    at_version_ = false;
    return true;
  }
  bool open() {
    // Runs before the depth changes, so an object or array given as the version clears the flag
    // and the stored text like other non-decimal values.
    value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  bool at_version_ = false;
};

[[noreturn]] void wrong(const std::string& where, const char* what) {
  throw PayloadError("'" + where + "' must be " + what);
}

// The pointer refers into obj and is valid only while obj lives unchanged.
const Json* member(const Json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

// Builds the path used in messages, for example "schema.add_columns[0].table". A required text
// must hold more than blanks, yet it is returned untrimmed. An optional one that is absent comes
// back empty.
std::string text_of(const Json& obj, const char* key, const std::string& where, bool required) {
  std::string at = where.empty() ? std::string(key) : where + "." + key;
  const Json* v = member(obj, key);
  if (!v) {
    if (required) wrong(at, "a non-empty text");
    return {};
  }
  if (!v->is_string()) wrong(at, "a text");
  std::string s = v->get<std::string>();
  if (required && util::trim(s).empty()) wrong(at, "a non-empty text");
  return s;
}

// Here `where` is the full path of the list itself, while text_of appends the key to it. An absent
// list gives null, which callers treat as nothing to do.
const Json* list_of(const Json& obj, const char* key, const std::string& where) {
  const Json* v = member(obj, key);
  if (v && !v->is_array()) wrong(where, "a list");
  return v;
}

// An absent or blank type becomes "TEXT", so later SQL gets a type in either case.
std::string column_type(const Json& obj, const std::string& where) {
  std::string t = text_of(obj, "type", where, false);
  if (util::trim(t).empty()) return "TEXT";
  if (!is_column_type(t)) wrong(where + ".type", "a column type");
  return t;
}

TableSpec table_spec(const Json& e, const std::string& where) {
  if (!e.is_object()) wrong(where, "a record");
  TableSpec t;
  t.table = text_of(e, "table", where, true);
  if (const Json* cols = list_of(e, "columns", where + ".columns")) {
    for (size_t i = 0; i < cols->size(); ++i) {
      std::string w = where + ".columns[" + std::to_string(i) + "]";
      const Json& c = (*cols)[i];
      if (!c.is_object()) wrong(w, "a record");
      t.columns.push_back({text_of(c, "name", w, true), column_type(c, w)});
    }
  }
  if (const Json* pk = list_of(e, "primary_key", where + ".primary_key")) {
    for (size_t i = 0; i < pk->size(); ++i) {
      // The type test comes first, because get<std::string>() would throw the library's own error,
      // without the key path, on a non-text value.
      if (!(*pk)[i].is_string() || (*pk)[i].get<std::string>().empty())
        wrong(where + ".primary_key[" + std::to_string(i) + "]", "a column name");
      t.primary_key.push_back((*pk)[i].get<std::string>());
    }
  }
  return t;
}

bool scalar(const Json& v) { return v.is_null() || v.is_string() || v.is_number() || v.is_boolean(); }

// Runs f on the records of an optional list in file order, passing along a path such as
// "schema.drop_columns[2]". The first entry that is not an object ends the parse by throwing.
template <class F>
void each(const Json& obj, const char* key, const std::string& where, F&& f) {
  if (const Json* l = list_of(obj, key, where + "." + key))
    for (size_t i = 0; i < l->size(); ++i) {
      std::string w = where + "." + key + "[" + std::to_string(i) + "]";
      if (!(*l)[i].is_object()) wrong(w, "a record");
      f((*l)[i], w);
    }
}

// Operations are grouped by kind. File order is kept within a group but not between groups, so the
// order of the keys under "schema" has no effect.
SchemaOps schema_ops(const Json& s) {
  if (!s.is_object()) wrong("schema", "a record");
  SchemaOps ops;
  each(s, "drop_columns", "schema", [&](const Json& e, const std::string& w) {
    ops.drop_columns.push_back({text_of(e, "table", w, true), text_of(e, "column", w, true)});
  });
  each(s, "delete_rows", "schema", [&](const Json& e, const std::string& w) {
    DeleteRows d{text_of(e, "table", w, true), text_of(e, "where", w, false), {}};
    if (const Json* p = list_of(e, "params", w + ".params"))
      for (size_t i = 0; i < p->size(); ++i) {
        if (!scalar((*p)[i])) wrong(w + ".params[" + std::to_string(i) + "]", "a plain value");
        d.params.push_back((*p)[i]);
      }
    ops.delete_rows.push_back(std::move(d));
  });
  each(s, "add_columns", "schema", [&](const Json& e, const std::string& w) {
    ops.add_columns.push_back({text_of(e, "table", w, true), text_of(e, "column", w, true), column_type(e, w)});
  });
  each(s, "create_tables", "schema",
       [&](const Json& e, const std::string& w) { ops.create_tables.push_back(table_spec(e, w)); });
  each(s, "recreate_tables", "schema",
       [&](const Json& e, const std::string& w) { ops.recreate_tables.push_back(table_spec(e, w)); });
  return ops;
}

// The number 12 and the text "12" both give "12". A decimal such as 12.0 is refused, since the
// parser stores it as a float.
std::string id_text(const Json& v, const std::string& where) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.dump();
  wrong(where, "a whole number or a text");
}

}  // namespace

// The type becomes part of the SQL text, where a bound parameter cannot stand. "VARCHAR(20)" and
// "TEXT DEFAULT '0'" pass, while a semicolon or a double quote is refused.
bool is_column_type(std::string_view type) {
  if (util::trim(type).empty()) return false;
  return std::all_of(type.begin(), type.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '_' ||
           c == '(' || c == ')' || c == ',' || c == '.' || c == '\'' || c == '+' || c == '-';
  });
}

Payload parse_payload(std::string_view text) {
  // The mark is cut from `text` itself, so the later pass for the version reads the same bytes as
  // this parse.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Json j;
  try {
    j = Json::parse(text);
  } catch (const std::exception& e) {
    throw PayloadError(std::string("not valid JSON: ") + e.what());
  }
  if (!j.is_object()) throw PayloadError("the payload must be a JSON object");

  Payload p;
  if (const Json* v = member(j, "version")) {
    if (v->is_string()) {
      p.version = std::string(util::trim(v->get<std::string>()));
    } else if (v->is_number_float()) {
      // For 4.10 the document would print 4.1, another version. VersionText recovers "4.10" from
      // the source, and the printed number serves only if it found none.
      VersionText vt;
      Json::sax_parse(text, &vt);
      p.version = vt.raw ? std::string(util::trim(*vt.raw)) : v->dump();
    } else if (v->is_number()) {
      p.version = v->dump();
    } else {
      wrong("version", "a text or a number");
    }
    // A blank text counts as no version and gets the same "0" as a missing key.
    if (p.version.empty()) p.version = "0";
  }
  p.patch_name = text_of(j, "patch_name", "", false);
  if (const Json* s = member(j, "schema")) p.schema = schema_ops(*s);
  if (const Json* r = member(j, "refresh_master_items")) {
    if (!r->is_boolean()) wrong("refresh_master_items", "true or false");
    p.refresh_master_items = r->get<bool>();
  }
  if (const Json* items = list_of(j, "items", "items")) {
    for (size_t i = 0; i < items->size(); ++i) {
      std::string w = "items[" + std::to_string(i) + "]";
      const Json& rec = (*items)[i];
      // An empty record is refused because _apply_items takes its column list from the first
      // record's keys and would have none to insert.
      if (!rec.is_object() || rec.empty()) wrong(w, "a record with columns");
      for (const auto& [k, v] : rec.items())
        if (!scalar(v)) wrong(w + "." + k, "a plain value");
      p.items.push_back(rec);
    }
  }
  if (const Json* ids = member(j, "location_ids")) {
    if (!ids->is_object()) wrong("location_ids", "a map of location keys to ids");
    for (const auto& [k, v] : ids->items()) {
      if (v.is_null()) continue;
      p.location_ids.emplace_back(k, id_text(v, "location_ids." + k));
    }
  }
  if (const Json* fixes = member(j, "display_name_fixes")) {
    if (!fixes->is_object()) wrong("display_name_fixes", "a map of class names to display names");
    for (const auto& [k, v] : fixes->items()) {
      if (!v.is_string()) wrong("display_name_fixes." + k, "a text");
      p.display_name_fixes.emplace_back(k, v.get<std::string>());
    }
  }
  p.ini_name = text_of(j, "ini_name", "", false);
  p.ini_data = text_of(j, "ini_data", "", false);
  return p;
}

std::optional<fs::path> find_payload_file(const fs::path& folder) {
  std::optional<fs::path> best;
  std::string best_name;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = util::path_text(it->path().filename());
    // 19 is the 14 characters of "hoardex_patch_" plus the 5 of ".json", which keeps the suffix
    // cut within the name. The comparison is case-sensitive.
    if (name.size() < 19 || name.rfind("hoardex_patch_", 0) != 0 || name.substr(name.size() - 5) != ".json") continue;
    if (!it->is_regular_file(ec)) continue;
    if (!best || name > best_name) {
      best = it->path();
      best_name = name;
    }
  }
  return best;
}

}  // namespace hoardex::patch
