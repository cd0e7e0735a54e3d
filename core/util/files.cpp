/*
 * Reads and writes whole files and converts text and paths. Reads go through the platform layer;
 * an atomic write fills a temporary file first and then puts it in the target's place, removing it
 * if either step fails.
 */
#include "core/util/files.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <stdexcept>

#include "core/platform/platform.h"

namespace fs = std::filesystem;

namespace hoardex::util {

std::optional<std::string> read_file(const fs::path& path) {
  // Never through a stream: opening a FIFO waits for a writer, and reading a
  // folder throws from inside the stream buffer.
  platform::FileRead r = platform::read_regular_file(path);
  if (r.status != platform::FileRead::Status::Ok) return std::nullopt;
  return std::move(r.bytes);
}

void write_file_atomic(const fs::path& path, std::string_view bytes) {
  // Keeps temporary names apart within this process; the random bytes do so between processes.
  static std::atomic<unsigned> counter{0};
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  unsigned char nonce[6];
  platform::random_bytes(nonce, sizeof nonce);
  std::string suffix = ".tmp";
  static const char* hex = "0123456789abcdef";
  for (unsigned char b : nonce) {
    suffix += hex[b >> 4];
    suffix += hex[b & 15];
  }
  suffix += std::to_string(counter++);
  fs::path tmp = path;
  // Appended to the file name, not joined as a child, so the temporary file stays in the target's
  // folder and the replacement need not cross volumes.
  tmp += suffix;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path_text(tmp));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Pushes the buffer out so that a full disk shows up in the test below, before the old file is
    // replaced.
    out.flush();
    if (!out) {
      // Closed first, since Windows does not remove a file that is still open here.
      out.close();
      std::error_code ec;
      fs::remove(tmp, ec);
      throw std::runtime_error("cannot write " + path_text(tmp));
    }
  }
  try {
    platform::replace_file(tmp, path);
  } catch (...) {
    std::error_code ec;
    // The error code overload does not throw for a failed removal, so the caller gets the
    // replacement's own exception.
    fs::remove(tmp, ec);
    throw;
  }
}

void append_file(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) throw std::runtime_error("cannot open " + path_text(path));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path_text(path));
}

std::string_view trim(std::string_view s) {
  // Takes unsigned char because isspace is undefined for negative values, which bytes from 0x80 up
  // have where char is signed.
  auto ws = [](unsigned char c) { return std::isspace(c) != 0; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

std::string path_text(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

fs::path path_from_text(std::string_view utf8) {
  // Going through u8string makes the path read the bytes as UTF-8; a plain string would be read in
  // the system code page on Windows.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace hoardex::util
