#pragma once
// The INI dialect of settings.ini: "[section]" headers, "key = value" lines
// ("=" or ":" accepted on read), keys folded to lower case, comments dropped.
// Only well-formed lines are taken: a section name or key of letters, digits,
// "_", "-" and "."; a value of UTF-8 text without control characters. Any
// other line (the debris of a damaged file) is dropped on read and so never
// written back.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hoardex::settings {

class Ini {
 public:
  using Entries = std::vector<std::pair<std::string, std::string>>;

  static Ini parse(std::string_view text);  // accepts a leading UTF-8 BOM
  std::string serialize() const;            // UTF-8, no BOM, an empty line after each section

  // Empty text when the section or key is missing.
  std::string get(std::string_view section, std::string_view key) const;
  bool has(std::string_view section, std::string_view key) const;
  void set(std::string_view section, std::string_view key, std::string_view value);
  const Entries* section(std::string_view name) const;
  const std::vector<std::pair<std::string, Entries>>& sections() const { return sections_; }
  // Drops every section `keep` answers false for.
  void keep_sections(const std::function<bool(std::string_view)>& keep);

 private:
  Entries& section_for_write(std::string_view name);
  std::vector<std::pair<std::string, Entries>> sections_;
};

}  // namespace hoardex::settings
