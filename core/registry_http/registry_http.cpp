#include "core/registry_http/registry_http.hpp"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/beast/http/status.hpp>

#include "core/async/blocking.hpp"
#include "core/registry_http/curl_easy.hpp"
#include "core/registry_http/libcurl.hpp"

namespace tidewharf::core::registry_http {
namespace detail {

bool same_header_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

void registry_http_check(CURLcode code, const char* detail) {
  if (code == CURLE_ABORTED_BY_CALLBACK) throw RegistryHttpError(kPeerRefused);
  if (code != CURLE_OK) {
    throw RegistryHttpError(std::string(detail && *detail ? detail : libcurl().easy_strerror(code)));
  }
}

void CurlEasyDeleter::operator()(CURL* handle) const { libcurl().easy_cleanup(handle); }
void CurlListDeleter::operator()(curl_slist* list) const { libcurl().slist_free_all(list); }

std::unique_ptr<CURL, CurlEasyDeleter> new_curl_easy() {
  std::unique_ptr<CURL, CurlEasyDeleter> easy(libcurl().easy_init());
  if (!easy) throw RegistryHttpError("cannot create an HTTP transfer");
  return easy;
}

std::unique_ptr<curl_slist, CurlListDeleter> curl_header_list(
    const std::vector<std::pair<std::string, std::string>>& fields) {
  std::unique_ptr<curl_slist, CurlListDeleter> headers;
  for (const auto& [name, value] : fields) {
    curl_slist* grown = libcurl().slist_append(headers.get(), (name + ": " + value).c_str());
    if (!grown) throw RegistryHttpError("cannot build the request headers");
    (void)headers.release();
    headers.reset(grown);
  }
  return headers;
}

void set_trust(CURL* h, const std::string& ca_file, const char* error_text) {
  if (!ca_file.empty()) registry_http_check(libcurl().easy_setopt(h, CURLOPT_CAINFO, ca_file.c_str()), error_text);
}

// Finished transfers with the connections libcurl keeps in each. A
// transfer is taken by one request at a time and cleared of that request's
// settings before it is put back, so nothing it holds points into a request
// that has gone.
class IdleTransfers {
 public:
  explicit IdleTransfers(std::size_t keep) : keep_(keep) {}

  // One last used for `origin`, else the one put back last, else a new one.
  std::unique_ptr<CURL, CurlEasyDeleter> take(const std::string& origin) {
    {
      std::lock_guard lock(mutex_);
      auto found = std::find_if(idle_.rbegin(), idle_.rend(), [&](const auto& kept) { return kept.first == origin; });
      if (found == idle_.rend() && !idle_.empty()) found = idle_.rbegin();
      if (found != idle_.rend()) {
        auto easy = std::move(found->second);
        idle_.erase(std::next(found).base());
        return easy;
      }
    }
    return new_curl_easy();
  }

  void give_back(std::unique_ptr<CURL, CurlEasyDeleter> easy, std::string origin) {
    // Keeps its live connections and TLS sessions, drops every option.
    libcurl().easy_reset(easy.get());
    std::unique_ptr<CURL, CurlEasyDeleter> dropped;
    std::lock_guard lock(mutex_);
    if (idle_.size() >= keep_) {
      dropped = std::move(idle_.front().second);
      idle_.erase(idle_.begin());
    }
    idle_.emplace_back(std::move(origin), std::move(easy));
  }

 private:
  std::mutex mutex_;
  const std::size_t keep_;
  // Oldest first.
  std::vector<std::pair<std::string, std::unique_ptr<CURL, CurlEasyDeleter>>> idle_;
};

}  // namespace detail
namespace {

using namespace detail;

// "scheme://host:port" of an address, which names the connection a
// transfer last held.
std::string url_origin(const std::string& url) {
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  return url.substr(0, url.find_first_of("/?#", scheme_end + 3));
}

// A transfer for one request: from the idle ones when the client keeps
// them, and handed back to them when the request is done, however it ends.
class TransferLease {
 public:
  TransferLease(IdleTransfers* idle, const std::string& url)
      : idle_(idle), origin_(url_origin(url)), easy_(idle ? idle->take(origin_) : new_curl_easy()) {}
  ~TransferLease() {
    if (idle_) idle_->give_back(std::move(easy_), std::move(origin_));
  }
  TransferLease(const TransferLease&) = delete;
  TransferLease& operator=(const TransferLease&) = delete;
  CURL* get() const { return easy_.get(); }

 private:
  IdleTransfers* idle_;
  std::string origin_;
  std::unique_ptr<CURL, CurlEasyDeleter> easy_;
};

size_t registry_http_on_body(char* data, size_t size, size_t count, void* user) {
  static_cast<RegistryHttpResponse*>(user)->body.append(data, size * count);
  return size * count;
}

// Each response head starts anew: after a redirect or a 100 only the last
// head's headers are kept.
size_t registry_http_on_header(char* data, size_t size, size_t count, void* user) {
  auto* response = static_cast<RegistryHttpResponse*>(user);
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    response->headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    response->headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim_blanks(line.substr(colon + 1))));
  }
  return size * count;
}

int registry_http_on_connected(void* user, char* remote_ip, char* local_ip, int remote_port, int local_port) {
  const auto* request = static_cast<const RegistryHttpRequest*>(user);
  const ConnectionEnds ends{remote_ip, static_cast<std::uint16_t>(remote_port), local_ip,
                            static_cast<std::uint16_t>(local_port)};
  return request->accept_peer(ends) ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
}

RegistryHttpResponse registry_http_transfer(const RegistryHttpOptions& options, const RegistryHttpRequest& request,
                                           IdleTransfers* idle) {
  // Outlives the transfer's use of it.
  char error_text[CURL_ERROR_SIZE] = {};
  const TransferLease easy(idle, request.url);
  CURL* h = easy.get();
  RegistryHttpResponse response;
  auto headers = curl_header_list(request.headers);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_ERRORBUFFER, error_text), nullptr);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_URL, request.url.c_str()), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https"), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, options.redirect_protocols.c_str()), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_MAXREDIRS, 10L), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count())), error_text);
  if (request.method == "HEAD") {
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_NOBODY, 1L), error_text);
  } else if (request.method != "GET" && request.method != "POST") {
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str()), error_text);
  }
  if (request.method == "POST" || request.body) {
    // The request outlives the transfer, so its body can be handed over as it is.
    const char* data = request.body ? request.body->c_str() : "";
    const std::size_t size = request.body ? request.body->size() : 0;
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(size)), error_text);
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_POSTFIELDS, data), error_text);
    // A redirect answered with 301 to 303 is followed with the same method.
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL)), error_text);
  }
  if (options.connect_timeout.count() > 0) {
    registry_http_check(
        libcurl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count())), error_text);
  }
  if (request.accept_peer) {
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_PREREQFUNCTION, registry_http_on_connected), error_text);
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_PREREQDATA, &request), error_text);
  }
  set_trust(h, options.ca_file, error_text);
  if (request.basic) {
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC), error_text);
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_USERNAME, request.basic->first.c_str()), error_text);
    registry_http_check(libcurl().easy_setopt(h, CURLOPT_PASSWORD, request.basic->second.c_str()), error_text);
  }
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_WRITEFUNCTION, registry_http_on_body), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_WRITEDATA, &response), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_HEADERFUNCTION, registry_http_on_header), error_text);
  registry_http_check(libcurl().easy_setopt(h, CURLOPT_HEADERDATA, &response), error_text);
  registry_http_check(libcurl().easy_perform(h), error_text);
  long status = 0;
  registry_http_check(libcurl().easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status), error_text);
  response.status = static_cast<unsigned>(status);
  return response;
}

}  // namespace

std::optional<std::string> RegistryHttpResponse::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_header_name(key, name)) return value;
  }
  return std::nullopt;
}

RegistryHttpClient::RegistryHttpClient(RegistryHttpOptions options) : options_(std::move(options)) {
  if (options_.idle_connections > 0) idle_ = std::make_shared<IdleTransfers>(options_.idle_connections);
}

// Not a coroutine: the request moves straight into the blocking work.
boost::asio::awaitable<RegistryHttpResponse> RegistryHttpClient::send(RegistryHttpRequest request) const {
  auto shared = std::make_shared<const RegistryHttpRequest>(std::move(request));
  return async::run_blocking(
      [options = options_, shared, idle = idle_] { return registry_http_transfer(options, *shared, idle.get()); });
}

RegistryHttpClient registry_http_client(RegistryHttpOptions options) { return RegistryHttpClient(std::move(options)); }

std::string status_text(unsigned status) {
  const auto phrase = boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(status));
  const bool known = boost::beast::http::int_to_status(status) != boost::beast::http::status::unknown;
  return std::to_string(status) + " " + (known ? std::string(phrase.data(), phrase.size()) : std::string("<unknown status code>"));
}

}  // namespace tidewharf::core::registry_http
