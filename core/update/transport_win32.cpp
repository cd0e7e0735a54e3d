// The HTTPS transport on Windows: WinHTTP through the platform layer.
#include "core/platform/winhttp.h"
#include "core/update/https.h"

namespace hoardex::update {

std::string transport_get(const HttpsUrl& url, const GetOptions& opt, util::Cancel& cancel, const OnHead& on_head,
                          const OnBody& on_body) {
  return platform::winhttp::get(
      url.host, url.port, url.target, opt.timeout, opt.user_agent, cancel,
      [&](const platform::winhttp::Head& h) { return on_head(Head{h.status, h.content_length, h.location}); },
      on_body);
}

}  // namespace hoardex::update
