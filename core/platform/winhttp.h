#pragma once
// Windows only: one HTTPS GET through WinHTTP (the system's certificate
// store and proxy settings), no redirects followed. The updater's transport
// on Windows, where Debian offers no OpenSSL for the MinGW build.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/util/cancel.h"

namespace hoardex::platform::winhttp {

struct Head {
  int status = 0;
  std::optional<uint64_t> content_length;
  std::string location;
};

// Empty text on success, else why it failed; "stopped" when a callback
// answered false; `cancel` closes the request at once.
std::string get(const std::string& host, int port, const std::string& target, std::chrono::seconds timeout,
                const std::string& user_agent, util::Cancel& cancel, const std::function<bool(const Head&)>& on_head,
                const std::function<bool(const char*, size_t)>& on_body);

}  // namespace hoardex::platform::winhttp
