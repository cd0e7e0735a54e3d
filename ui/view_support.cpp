#include "ui/view_support.h"

#include <cctype>
#include <charconv>
#include <cmath>

#include "core/util/files.h"

namespace hoardex::views {

Nicknames load_nicknames(db::Connection& c) {
  Nicknames out;
  auto st = c.prepare("SELECT geid, nickname FROM character");
  while (st.step()) {
    auto row = st.row();
    const auto& nick = row["nickname"];
    out[row.text("geid")] = nick.is_null() ? std::nullopt : std::optional<std::string>(nick.text());
  }
  return out;
}

std::string citizen_label(const std::string& geid, const Nicknames& names) {
  auto it = names.find(geid);
  if (it != names.end() && it->second && !it->second->empty()) return *it->second;
  std::string tail = geid.size() > 4 ? geid.substr(geid.size() - 4) : geid;
  return "Citizen (" + tail + ")";
}

Containers load_containers(db::Connection& c) {
  Containers out;
  auto st = c.prepare("SELECT StorageID, DisplayName, LocationName FROM storage");
  while (st.step()) {
    auto row = st.row();
    std::string id = row.text("StorageID");
    if (id.empty()) continue;
    out[id] = Container{row.text("DisplayName"), row.text("LocationName")};
  }
  return out;
}

std::string container_label(const Container& box) {
  if (box.location_name.empty()) return box.display_name;
  return std::string(util::trim(box.display_name + " " + box.location_name));
}

std::string arg_text(const nlohmann::json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number_integer()) return v.is_number_unsigned() ? std::to_string(v.get<uint64_t>()) : std::to_string(v.get<int64_t>());
  if (v.is_number_float()) {
    double d = v.get<double>();
    // A geid sent as a number arrives as a real; keep it integral in text.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return std::to_string(static_cast<int64_t>(d));
    return v.dump();
  }
  return {};
}

std::optional<std::string> arg_storage_id(const nlohmann::json& v) {
  std::string s = arg_text(v);
  if (util::trim(s).empty()) return std::nullopt;
  return s;
}

std::optional<int64_t> arg_whole_number(const nlohmann::json& v) {
  if (v.is_number_unsigned()) {
    auto u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (v.is_number_integer()) return v.get<int64_t>();
  if (v.is_number_float()) {
    double d = v.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e15) return std::nullopt;
    return static_cast<int64_t>(d);
  }
  if (v.is_string()) {
    auto s = util::trim(v.get_ref<const std::string&>());
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    int64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
  }
  return std::nullopt;
}

std::string title_case(std::string_view text) {
  std::string out(text);
  bool after_letter = false;
  for (char& ch : out) {
    auto u = static_cast<unsigned char>(ch);
    if (std::isalpha(u)) {
      ch = static_cast<char>(after_letter ? std::tolower(u) : std::toupper(u));
      after_letter = true;
    } else {
      after_letter = false;
    }
  }
  return out;
}

}  // namespace hoardex::views
