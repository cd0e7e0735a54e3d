#include "core/util/json_text.h"

#include <charconv>

namespace hoardex::util {

void append_json_string(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
      size_t j = i + 1;
      while (j < s.size()) {
        auto d = static_cast<unsigned char>(s[j]);
        if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
        ++j;
      }
      out.append(s.data() + i, j - i);
      i = j;
      continue;
    }
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
      }
      ++i;
      continue;
    }
    // A multi-byte sequence: copied when well formed. Otherwise its longest
    // valid start becomes one U+FFFD and the byte that broke it is read
    // again (a lead byte that starts nothing is one U+FFFD alone), as
    // nlohmann's dump does.
    size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    if (len == 0 || c > 0xF4) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    size_t good = 1;
    while (good < len && i + good < s.size()) {
      auto d = static_cast<unsigned char>(s[i + good]);
      unsigned char lo = 0x80, hi = 0xBF;
      if (good == 1) {
        if (c == 0xE0) lo = 0xA0;       // overlong
        else if (c == 0xED) hi = 0x9F;  // surrogates
        else if (c == 0xF0) lo = 0x90;  // overlong
        else if (c == 0xF4) hi = 0x8F;  // past U+10FFFF
      }
      if (d < lo || d > hi) break;
      ++good;
    }
    if (good == len) out.append(s.data() + i, len);
    else out += "\xEF\xBF\xBD";
    i += good;
  }
  out += '"';
}

void append_json_number(std::string& out, int64_t n) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, end);
}

}  // namespace hoardex::util
