#pragma once
// A large answer written piece by piece (a whole table as JSON text), so it
// can go out while it is written, never held whole.
#include <functional>
#include <string_view>

namespace hoardex::util {

// Takes the next piece; false once the reader is gone.
using TextSink = std::function<bool(std::string_view)>;
// Writes the whole answer to the sink; false when the sink refused a piece.
using TextWriter = std::function<bool(const TextSink&)>;

}  // namespace hoardex::util
