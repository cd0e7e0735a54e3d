/*
 * Turns INI text into an ordered list of sections, each an ordered list of key and value pairs,
 * and back into text. Parsing and setting share section_for_write, so a section named twice
 * becomes one. Keys are folded to lower case on the way in and on lookup, while section names are
 * compared exactly as written. Lookups are linear scans, and order is kept so that a rewrite
 * leaves entries where they were.
 */
#include "core/settings/ini.h"

#include <algorithm>
#include <cctype>

#include "core/util/files.h"
#include "core/util/text.h"

namespace hoardex::settings {
using util::lower;
using util::trim;

namespace {
bool is_name(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

// An empty value is accepted, and a tab is the one control character allowed.
bool is_value(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return util::is_utf8(s);
}
}  // namespace

Ini Ini::parse(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Ini ini;
  Entries* current = nullptr;
  size_t pos = 0;
  // The `<=` lets empty text and a final line without a line break go through the same path; once
  // no break is found, `pos` moves past the end and stops the loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      std::string_view name = trim(line.substr(1, line.size() - 2));
      // A header that is not a name starts no section: its lines go nowhere.
      current = is_name(name) ? &ini.section_for_write(name) : nullptr;
      continue;
    }
    if (!current) continue;  // a key before any section has nowhere to go
    // Only the first separator splits: "source = C:\Games" gives the key "source" and the value
    // "C:\Games", colon kept.
    size_t sep = line.find_first_of("=:");
    if (sep == std::string_view::npos) continue;
    std::string_view raw_key = trim(line.substr(0, sep));
    std::string_view raw_value = trim(line.substr(sep + 1));
    if (!is_name(raw_key) || !is_value(raw_value)) continue;
    std::string key = lower(raw_key);
    std::string value(raw_value);
    // A repeated key keeps its first position and takes the last value.
    auto it = std::find_if(current->begin(), current->end(), [&](auto& kv) { return kv.first == key; });
    if (it != current->end())
      it->second = std::move(value);
    else
      current->emplace_back(std::move(key), std::move(value));
  }
  return ini;
}

// A section without entries still gets its header, so it survives a rewrite.
std::string Ini::serialize() const {
  std::string out;
  for (const auto& [name, entries] : sections_) {
    out += "[" + name + "]\n";
    for (const auto& [k, v] : entries) out += k + " = " + v + "\n";
    out += "\n";
  }
  return out;
}

void Ini::keep_sections(const std::function<bool(std::string_view)>& keep) {
  std::erase_if(sections_, [&](const auto& s) { return !keep(s.first); });
}

// The pointer holds only until a section is added or dropped.
const Ini::Entries* Ini::section(std::string_view name) const {
  for (const auto& [n, e] : sections_)
    if (n == name) return &e;
  return nullptr;
}

// Creates the section when it is missing. The reference must not be kept across another call,
// since adding a section can move the list.
Ini::Entries& Ini::section_for_write(std::string_view name) {
  for (auto& [n, e] : sections_)
    if (n == name) return e;
  sections_.emplace_back(std::string(name), Entries{});
  return sections_.back().second;
}

// A missing key and an empty value both give empty text; has() tells them apart.
std::string Ini::get(std::string_view section_name, std::string_view key) const {
  const Entries* e = section(section_name);
  if (!e) return {};
  std::string k = lower(key);
  for (const auto& [ek, ev] : *e)
    if (ek == k) return ev;
  return {};
}

bool Ini::has(std::string_view section_name, std::string_view key) const {
  const Entries* e = section(section_name);
  if (!e) return false;
  std::string k = lower(key);
  return std::any_of(e->begin(), e->end(), [&](auto& kv) { return kv.first == k; });
}

// Checks nothing: a name or value that parse would refuse is stored and serialized, then dropped
// at the next read, so callers must pass well-formed text.
void Ini::set(std::string_view section_name, std::string_view key, std::string_view value) {
  Entries& e = section_for_write(section_name);
  std::string k = lower(key);
  for (auto& [ek, ev] : e)
    if (ek == k) {
      ev = std::string(value);
      return;
    }
  e.emplace_back(std::move(k), std::string(value));
}

}  // namespace hoardex::settings
