#pragma once

// A GET whose answer is taken chunk by chunk as it arrives, for downloads of
// any size: no limit on the whole transfer, only on connecting and on a
// connection that stalls; every redirect hop is shown to the caller before
// it is asked, and the caller can abandon the transfer between chunks (also
// while none arrives). The transfer runs on a thread of its own, so a long
// download holds no shared worker; the process owns that thread, and a
// program's exit stops and joins it (transfer_threads.hpp).

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/registry_http/registry_http.hpp"

namespace tidewharf::core::registry_http {

struct StreamingGetOptions {
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // Fewer than `low_speed_bytes` a second for this long ends the transfer.
  std::chrono::seconds low_speed_time = std::chrono::seconds(30);
  long low_speed_bytes = 1;
  // A PEM bundle trusted instead of the system's; empty: the system's.
  std::string ca_file;
  // Sent as User-Agent when not empty.
  std::string user_agent;
  // False: no proxy, whatever the environment names.
  bool proxy_from_environment = true;
};

struct StreamingGetRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  // Asked with each redirect's target before it is followed; false ends the
  // transfer with RedirectRefused. Empty: no redirect is followed.
  std::function<bool(std::string_view next_url)> allow_redirect;
  int max_redirects = 10;
  // Asked with each redirect's target and the addresses requested so far
  // in this chain (the first included), after allow_redirect; a text ends
  // the transfer with RedirectStopped.
  std::function<std::optional<std::string>(std::string_view next_url, const std::vector<std::string>& requested)>
      redirect_guard;
  // Asked once each connection stands (or is reused) and before a request
  // is sent on it; false abandons the transfer with PeerRefused.
  std::function<bool(const ConnectionEnds&)> accept_peer;
  // The whole transfer, every redirect included; zero: no limit.
  std::chrono::milliseconds whole_request{0};
  // The final answer's status and content length (none when it gave none),
  // once its head is in. On the transfer's thread.
  std::function<void(unsigned status, std::optional<std::uint64_t> length)> on_head;
  // Each body chunk of a 2xx answer, on the transfer's thread. What it
  // throws ends the transfer and reaches the caller.
  std::function<void(std::string_view chunk)> on_chunk;
  // Polled between chunks and while waiting for one; true abandons the
  // transfer with TransferCancelled.
  std::function<bool()> cancelled;
};

struct StreamingGetResult {
  unsigned status = 0;
  std::optional<std::uint64_t> length;
  // The final answer's headers; names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // The body of an answer outside 2xx, its first 64 KiB.
  std::string error_body;
  std::string url;  // the address that answered
};

class RedirectRefused : public RegistryHttpError {
 public:
  explicit RedirectRefused(std::string url)
      : RegistryHttpError("redirect to " + url + " refused"), url_(std::move(url)) {}
  const std::string& url() const { return url_; }

 private:
  std::string url_;
};

class RedirectStopped : public RegistryHttpError {
 public:
  explicit RedirectStopped(const std::string& reason) : RegistryHttpError("redirect stopped: " + reason) {}
};

// The connection reached a peer accept_peer refused; nothing was sent.
class PeerRefused : public RegistryHttpError {
 public:
  explicit PeerRefused(std::string url, bool redirected)
      : RegistryHttpError(kPeerRefused), url_(std::move(url)), redirected_(redirected) {}
  // The address whose connection was refused, and whether a redirect led there.
  const std::string& url() const { return url_; }
  bool redirected() const { return redirected_; }

 private:
  std::string url_;
  bool redirected_;
};

class TransferCancelled : public RegistryHttpError {
 public:
  TransferCancelled() : RegistryHttpError("transfer cancelled") {}
};

// Blocks until the answer is in. Throws RegistryHttpError (send failure,
// stalled connection, too many redirects), RedirectRefused,
// TransferCancelled or what on_chunk threw.
StreamingGetResult streaming_get(const StreamingGetOptions& options, const StreamingGetRequest& request);

// The same on a thread of its own; the caller resumes on its executor. A
// cancellation of the awaiting operation, or stop_transfer_threads,
// abandons the transfer (TransferCancelled).
boost::asio::awaitable<StreamingGetResult> streaming_get_on_thread(StreamingGetOptions options,
                                                                   StreamingGetRequest request);

}  // namespace tidewharf::core::registry_http
