// Fuzzes the CSV reader. Oracles:
//  - any bytes either read or are refused with std::runtime_error (an
//    unterminated quote), never another failure;
//  - rows written the way the catalogue tools write them (a field quoted
//    only when it holds a comma, quote or line break; LF or CR LF line
//    ends; an optional byte-order mark) read back exactly; this holds both
//    for rows made from the input and for whatever the reader took from it.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "core/util/csv.h"

using Rows = std::vector<std::vector<std::string>>;
using hoardex::util::parse_csv;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string write_csv(const Rows& rows, bool bom, bool crlf) {
  std::string out;
  // A first field that starts like a mark needs a real one before it.
  if (bom || (!rows.empty() && !rows[0].empty() && rows[0][0].compare(0, 3, kBom) == 0)) out += kBom;
  for (const auto& row : rows) {
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) out += ',';
      const std::string& f = row[i];
      if (f.find_first_of(",\"\r\n") == std::string::npos) {
        out += f;
        continue;
      }
      out += '"';
      for (char c : f) {
        if (c == '"') out += '"';
        out += c;
      }
      out += '"';
    }
    out += crlf ? "\r\n" : "\n";
  }
  return out;
}

void round_trip(const Rows& rows, bool bom, bool crlf) {
  try {
    if (parse_csv(write_csv(rows, bom, crlf)) != rows) std::abort();
  } catch (const std::exception&) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  Rows read;
  bool refused = false;
  try {
    read = parse_csv(text);
  } catch (const std::runtime_error&) {
    refused = true;
  } catch (...) {
    std::abort();
  }
  if (!refused) {
    for (const auto& row : read)
      if (row.empty()) std::abort();  // a line is at least one (maybe empty) field
    round_trip(read, false, false);
  }

  FuzzedDataProvider fdp(data, size);
  bool bom = fdp.ConsumeBool(), crlf = fdp.ConsumeBool();
  Rows rows(fdp.ConsumeIntegralInRange<size_t>(0, 8));
  for (auto& row : rows) {
    row.resize(fdp.ConsumeIntegralInRange<size_t>(1, 6));
    for (auto& field : row) field = fdp.ConsumeRandomLengthString(64);
  }
  round_trip(rows, bom, crlf);
  return 0;
}
