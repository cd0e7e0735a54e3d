#pragma once
// RFC 4180 CSV: quoted fields may hold commas, quotes ("") and line breaks.
#include <string>
#include <string_view>
#include <vector>

namespace hoardex::util {

// Throws std::runtime_error on an unterminated quoted field.
std::vector<std::vector<std::string>> parse_csv(std::string_view text);

// Appends one field: quoted when it holds a comma, a quote, CR or LF, or
// begins or ends with a blank (spreadsheets trim those otherwise).
void append_csv_field(std::string& out, std::string_view field);
// Appends the fields of one record and its CRLF.
void append_csv_row(std::string& out, const std::vector<std::string>& fields);

}  // namespace hoardex::util
