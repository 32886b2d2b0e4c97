/*
 * Performs a GET with libcurl, hands the body on chunk by chunk and follows redirects itself.
 * streaming_get loops over the hops with one curl handle; each hop has a new StreamingHop, which
 * the callbacks fill and in which they note why they ended the transfer. Those notes are read once
 * easy_perform has returned and become the exception the caller sees. streaming_get_on_thread runs
 * the same loop on an owned thread and adds a stop flag to the caller's cancellation poll.
 */
#include "core/registry_http/streaming_get.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "core/registry_http/curl_easy.hpp"
#include "core/registry_http/libcurl.hpp"
#include "core/registry_http/transfer_threads.hpp"

namespace tidewharf::core::registry_http {
namespace {

namespace asio = boost::asio;
using namespace detail;

constexpr std::size_t kErrorBodyLimit = 64 * 1024;

// What the callbacks of one hop see.
struct StreamingHop {
  const StreamingGetRequest* request = nullptr;
  CURL* handle = nullptr;
  StreamingGetResult result;
  bool head_done = false;
  // Holds what on_head or on_chunk threw, because an exception must not unwind through libcurl's C
  // frames; streaming_get rethrows it.
  std::exception_ptr failure;
  bool cancelled = false;
  bool peer_refused = false;

  // Meaningful only after the blank line that ends a head has been handled; until then the status
  // is 0 and this is false.
  bool success() const { return result.status >= 200 && result.status <= 299; }
};

// libcurl calls this once for each header line, line break included. A return value other than the
// line's size makes it end the transfer.
size_t streaming_on_header(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<StreamingHop*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    // One request can bring several heads, such as a 100 before the 200, so each status line drops
    // the headers gathered before it.
    hop->result.headers.clear();
    hop->head_done = false;
  } else if (line == "\r\n" || line == "\n") {
    long status = 0;
    libcurl().easy_getinfo(hop->handle, CURLINFO_RESPONSE_CODE, &status);
    hop->result.status = static_cast<unsigned>(status);
    if (status >= 100 && status < 200) return size * count;  // an interim head
    curl_off_t length = -1;
    libcurl().easy_getinfo(hop->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl gives -1 for an unknown length, which leaves the optional empty instead of turning
    // into a huge unsigned number.
    if (length >= 0) hop->result.length = static_cast<std::uint64_t>(length);
    hop->head_done = true;
    // Redirects and error answers do not reach on_head, so a caller can open its output there
    // without checking the status.
    if (hop->success() && hop->request->on_head) {
      try {
        hop->request->on_head(hop->result.status, hop->result.length);
      } catch (...) {
        hop->failure = std::current_exception();
        return 0;
      }
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    hop->result.headers.emplace_back(std::string(line.substr(0, colon)),
                                     std::string(trim_blanks(line.substr(colon + 1))));
  }
  return size * count;
}

size_t streaming_on_body(char* data, size_t size, size_t count, void* user) {
  auto* hop = static_cast<StreamingHop*>(user);
  const std::string_view chunk(data, size * count);
  if (hop->request->cancelled && hop->request->cancelled()) {
    hop->cancelled = true;
    return 0;
  }
  if (!hop->success()) {
    // The inner min keeps the unsigned subtraction from wrapping. With 65,000 bytes kept, 536 are
    // left, so a chunk of 1,000 adds 536 and later chunks add nothing. The full chunk size is
    // still returned, since a smaller number would end the transfer as a write error.
    const std::size_t room = kErrorBodyLimit - std::min(kErrorBodyLimit, hop->result.error_body.size());
    hop->result.error_body.append(chunk.substr(0, std::min(room, chunk.size())));
    return chunk.size();
  }
  if (!hop->request->on_chunk) return chunk.size();
  try {
    hop->request->on_chunk(chunk);
  } catch (...) {
    hop->failure = std::current_exception();
    return 0;
  }
  return chunk.size();
}

// Called often while the transfer waits, so a cancellation is seen without
// a chunk arriving.
int streaming_on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* hop = static_cast<StreamingHop*>(user);
  if (hop->request->cancelled && hop->request->cancelled()) {
    hop->cancelled = true;
    // A non-zero value makes libcurl abort; the flag set above lets streaming_get tell this from a
    // network failure.
    return 1;
  }
  return 0;
}

int streaming_on_connected(void* user, char* remote_ip, char* local_ip, int remote_port, int local_port) {
  auto* hop = static_cast<StreamingHop*>(user);
  const ConnectionEnds ends{remote_ip, static_cast<std::uint16_t>(remote_port), local_ip,
                            static_cast<std::uint16_t>(local_port)};
  if (hop->request->accept_peer(ends)) return CURL_PREREQFUNC_OK;
  hop->peer_refused = true;
  return CURL_PREREQFUNC_ABORT;
}

// Called again for every hop, because the callbacks' data pointers must lead to the current hop
// and not to the one destroyed before it. libcurl does not copy the header list, so the list has
// to outlive the transfer.
void configure_streaming(CURL* h, const StreamingGetOptions& options, curl_slist* headers, StreamingHop& hop,
                         const char* error_text) {
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), error_text);
  // With libcurl following redirects by itself, allow_redirect, redirect_guard and the hop count
  // would be bypassed.
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L), error_text);
  // Keeps libcurl from using signals for its time-outs, which would not suit transfers running on
  // several threads.
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L), error_text);
  registry_http_check(
      libcurl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_time.count())),
                      error_text);
  set_trust(h, options.ca_file, error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_HTTPHEADER, headers), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_WRITEFUNCTION, streaming_on_body), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_WRITEDATA, &hop), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_HEADERFUNCTION, streaming_on_header), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_HEADERDATA, &hop), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, streaming_on_progress), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_XFERINFODATA, &hop), error_text);
  // The progress function is called only while this option is off; without it a cancellation would
  // go unseen until the next chunk.
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L), error_text);
  if (!options.user_agent.empty()) {
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_USERAGENT, options.user_agent.c_str()), error_text);
  }
  // An empty proxy setting overrides the environment's.
  if (!options.proxy_from_environment) registry_http_check(libcurl().easy_setopt(h, CURLOPT_PROXY, ""), error_text);
  // streaming_on_connected calls accept_peer without testing it, so it is installed only when
  // there is one.
  if (hop.request->accept_peer) {
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_PREREQFUNCTION, streaming_on_connected), error_text);
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_PREREQDATA, &hop), error_text);
  }
}

// What is left of the whole-request limit, at least a millisecond.
long streaming_time_left(const StreamingGetRequest& request, std::chrono::steady_clock::time_point start) {
  if (request.whole_request.count() <= 0) return 0;
  const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // With a limit of 5,000 ms and 1,200 spent, 3,800 remain; with 5,200 spent the difference is
  // -200 and becomes 1. A plain 0 would mean "no limit" to libcurl.
  return std::max<long>(1, static_cast<long>((request.whole_request - spent).count()));
}

}  // namespace

StreamingGetResult streaming_get(const StreamingGetOptions& options, const StreamingGetRequest& request) {
  auto easy = new_curl_easy();
  CURL* h = easy.get();
  char error_text[CURL_ERROR_SIZE] = {};
  auto headers = curl_header_list(request.headers);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_ERRORBUFFER, error_text), nullptr);
  std::string url = request.url;
  std::vector<std::string> requested;
  // Taken once, before the first hop, so that the limit covers the whole chain of redirects.
  const auto start = std::chrono::steady_clock::now();
  for (int hops = 0;; ++hops) {
    StreamingHop hop{.request = &request, .handle = h};
    hop.result.url = url;
    requested.push_back(url);
    configure_streaming(h, options, headers.get(), hop, error_text);
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_URL, url.c_str()), error_text);
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_TIMEOUT_MS, streaming_time_left(request, start)), error_text);
    // The buffer is shared by all hops; clearing it keeps an earlier message from being reported
    // for this one.
    error_text[0] = '\0';
    const CURLcode code = libcurl().easy_perform(h);
    // The hop's own reasons are looked at before the result code: a callback that aborts also
    // makes easy_perform fail, and that general error would hide the real cause.
    if (hop.failure) std::rethrow_exception(hop.failure);
    if (hop.cancelled) throw TransferCancelled();
    if (hop.peer_refused) throw PeerRefused(url, hops > 0);
    registry_http_check(code, error_text);
    const char* next = nullptr;
    libcurl().easy_getinfo(h, CURLINFO_REDIRECT_URL, &next);
    // A 3xx without a redirect target, such as 304, is returned as the final answer.
    if (hop.result.status < 300 || hop.result.status > 399 || next == nullptr) return std::move(hop.result);
    // hops counts the redirects already followed: with a maximum of 10, the eleventh request may
    // still answer, but one more redirect throws. With 0, the first redirect throws before
    // allow_redirect is asked.
    if (hops >= request.max_redirects) throw RegistryHttpError("more than " + std::to_string(request.max_redirects) +
                                                               " redirects from " + request.url);
    std::string target(next);
    if (!request.allow_redirect || !request.allow_redirect(target)) throw RedirectRefused(std::move(target));
    if (request.redirect_guard) {
      if (auto reason = request.redirect_guard(target, requested)) throw RedirectStopped(*reason);
    }
    url = std::move(target);
  }
}

asio::awaitable<StreamingGetResult> streaming_get_on_thread(StreamingGetOptions options, StreamingGetRequest request) {
  // Set by the caller's cancellation or by the exit's stop; the transfer
  // polls it.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  // The caller's own poll is moved into the new one, so either source ends the transfer; the flag
  // is shared because this function and the transfer both use it.
  request.cancelled = [stop, inner = std::move(request.cancelled)] { return stop->load() || (inner && inner()); };
  auto transfer = [options = std::move(options), request = std::move(request)] {
    return streaming_get(options, request);
  };
  auto on_thread = async::run_on_owned_thread(transfer_threads(), std::move(transfer), stop);
  StreamingGetResult result = co_await std::move(on_thread);
  co_return result;
}

}  // namespace tidewharf::core::registry_http
