/*
 * Runs one blocking HTTPS GET and hands the response to the caller piece by piece. Session,
 * connection and request are opened in that order; then the header callback runs once, and the
 * body callback once per chunk until the data ends. Either callback can stop the transfer by
 * answering false. A cancel from elsewhere closes the request handle, which makes the blocked call
 * fail, and the outcome comes back as text.
 */
#include <windows.h>
#include <winhttp.h>

#include <mutex>
#include <vector>

#include "core/platform/win32_text.h"
#include "core/platform/winhttp.h"

namespace hoardex::platform::winhttp {
namespace {

std::string error_text(DWORD e) {
  switch (e) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      return "certificate not trusted (WinHTTP error " + std::to_string(e) + ")";
    case ERROR_WINHTTP_TIMEOUT:
      return "request failed: timed out";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "cancelled";
    default:
      return "request failed: WinHTTP error " + std::to_string(e);
  }
}

// Asks twice: the first call has no buffer and fails on purpose to learn the size in bytes, the
// second fetches the text. A header the response lacks fails with another error and gives nothing.
std::optional<std::wstring> header(HINTERNET req, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return std::nullopt;
  std::wstring v(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(req, which, WINHTTP_HEADER_NAME_BY_INDEX, v.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return std::nullopt;
  // After success the size no longer counts the terminator, so this cuts the spare characters off.
  v.resize(size / sizeof(wchar_t));
  return v;
}

// Closes its handle on every return path. Locals die in reverse order, so the connection goes
// before its session; the request is closed by hand because a cancel may close it first.
struct Handle {
  HINTERNET h = nullptr;
  ~Handle() {
    if (h) WinHttpCloseHandle(h);
  }
};

}  // namespace

std::string get(const std::string& host, int port, const std::string& target, std::chrono::seconds timeout,
                const std::string& user_agent, util::Cancel& cancel, const std::function<bool(const Head&)>& on_head,
                const std::function<bool(const char*, size_t)>& on_body) {
  Handle session{WinHttpOpen(widen(user_agent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                             WINHTTP_NO_PROXY_BYPASS, 0)};
  if (!session.h) return error_text(GetLastError());
  const int ms = static_cast<int>(timeout.count() * 1000);
  // The same limit applies separately to resolving, connecting, sending and receiving. With 30
  // seconds each gets 30000 ms, so a whole transfer can take longer than the timeout.
  WinHttpSetTimeouts(session.h, ms, ms, ms, ms);
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  // Set on the session before any request is opened, so the request inherits it and a 3xx answer
  // reaches `on_head` with its location.
  WinHttpSetOption(session.h, WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
  Handle conn{WinHttpConnect(session.h, widen(host).c_str(), static_cast<INTERNET_PORT>(port), 0)};
  if (!conn.h) return error_text(GetLastError());
  HINTERNET req = WinHttpOpenRequest(conn.h, L"GET", widen(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                                     WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE);
  if (!req) return error_text(GetLastError());
  // Closing the request from another thread is WinHTTP's way to end a
  // synchronous call at once; whoever closes it first, closes it once.
  bool closed = false;
  cancel.arm([&] {
    if (!closed) WinHttpCloseHandle(req);
    closed = true;
  });
  std::string result;
  // The cancel flag is asked first because a request closed mid-call fails with an error code that
  // would otherwise read as a network failure.
  auto fail = [&] { result = cancel.cancelled() ? "cancelled" : error_text(GetLastError()); };
  if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !WinHttpReceiveResponse(req, nullptr)) {
    fail();
  } else {
    Head h;
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &size, WINHTTP_NO_HEADER_INDEX);
    h.status = static_cast<int>(status);
    if (auto len = header(req, WINHTTP_QUERY_CONTENT_LENGTH)) {
      uint64_t n = 0;
      // Nineteen digits at most, since 9999999999999999999 still fits in 64 bits while a 20-digit
      // number may not. A longer or non-digit value leaves the length unset instead of wrong.
      bool digits = !len->empty() && len->size() <= 19;
      for (wchar_t c : *len) {
        if (c < L'0' || c > L'9') digits = false;
        else n = n * 10 + static_cast<uint64_t>(c - L'0');
      }
      if (digits) h.content_length = n;
    }
    if (auto loc = header(req, WINHTTP_QUERY_LOCATION)) h.location = narrow(*loc);
    if (!on_head(h)) {
      result = "stopped";
    } else {
      std::vector<char> buf(65536);
      while (true) {
        DWORD got = 0;
        if (!WinHttpReadData(req, buf.data(), static_cast<DWORD>(buf.size()), &got)) {
          fail();
          break;
        }
        // A successful read of zero bytes marks the end of the body.
        if (got == 0) break;
        if (!on_body(buf.data(), got)) {
          result = "stopped";
          break;
        }
      }
    }
  }
  // Disarmed before the handle is closed here, so the callback, which refers to locals of this
  // function, does not outlive them.
  cancel.disarm();
  if (!closed) WinHttpCloseHandle(req);
  return result;
}

}  // namespace hoardex::platform::winhttp
