// Fuzzes the settings.ini reader and writer. Oracles:
//  - what the reader keeps, written and read again, is the same (so a save
//    never loses or changes a key), and a second write is byte-identical;
//  - every kept name and value is one the file format can hold;
//  - a key set through set() (as write_settings() lets one through) reads
//    back from the written file unchanged.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/settings/ini.h"
#include "core/util/text.h"

using hoardex::settings::Ini;

namespace {

bool name_ok(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_' && c != '-' && c != '.') return false;
  return true;
}

bool value_ok(std::string_view s) {
  if (!s.empty() && (std::isspace(static_cast<unsigned char>(s.front())) ||
                     std::isspace(static_cast<unsigned char>(s.back()))))
    return false;
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return hoardex::util::is_utf8(s);
}

bool same(const Ini& a, const Ini& b) { return a.sections() == b.sections(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Ini ini = Ini::parse(text);
  for (const auto& [name, entries] : ini.sections()) {
    if (!name_ok(name)) std::abort();
    for (const auto& [k, v] : entries) {
      if (!name_ok(k) || !value_ok(v)) std::abort();
      for (char c : k)
        if (c >= 'A' && c <= 'Z') std::abort();
      if (ini.get(name, k) != v || !ini.has(name, k)) std::abort();
    }
  }
  std::string written = ini.serialize();
  Ini back = Ini::parse(written);
  if (!same(ini, back) || back.serialize() != written) std::abort();

  // The input's last line, split at its first '=', as a key to set in the
  // input's first section: only well-formed pairs are expected to survive.
  size_t nl = text.rfind('\n');
  std::string_view last = nl == std::string_view::npos ? text : text.substr(nl + 1);
  size_t eq = last.find('=');
  if (eq == std::string_view::npos || ini.sections().empty()) return 0;
  std::string_view key = last.substr(0, eq), value = last.substr(eq + 1);
  if (!name_ok(key) || !value_ok(value)) return 0;
  std::string section = ini.sections().front().first;
  ini.set(section, key, value);
  Ini reread = Ini::parse(ini.serialize());
  if (reread.get(section, key) != value || !same(ini, reread)) std::abort();
  return 0;
}
