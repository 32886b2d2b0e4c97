/*
 * Turns a KubeRequest into HTTP/1.1 text with the client's credentials and hands back the response
 * whole, as JSON or as a stream. The path is the same for send and stream: credential_header picks
 * the credential, build_request writes the message, and open_authorized sends it on a pooled or
 * new connection, with a second try after a 401 when a plugin supplies the credential. send reads
 * the body to its end and may return the connection to the pool; stream keeps the connection for
 * its reader. open_upgrade prepares the same headers but leaves the request itself to its caller.
 */
#include "core/k8s/api/kube_client.hpp"


#include <boost/asio/this_coro.hpp>

#include <fstream>
#include <iterator>
#include <mutex>
#include <vector>

#include "core/k8s/api/connection.hpp"
#include "core/k8s/api/exec_credential.hpp"
#include "core/k8s/api/kube_error.hpp"
#include "json/error.hpp"
#include "json/text_reader.hpp"
#include "platform/base64.hpp"

namespace tidewharf::core::k8s::api {
namespace asio = boost::asio;
namespace ssl = asio::ssl;

namespace {

constexpr std::size_t kPoolSize = 8;

using transport::Connection;
using transport::OpenExchange;

std::string read_token_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw KubeError::auth("failed to read token file " + path.string());
  std::string token{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Token files often end in a newline, which check_header_value would refuse. The file is read
  // for each request that uses it, so a replaced token is picked up without a new client.
  while (!token.empty() && (token.back() == '\n' || token.back() == '\r' || token.back() == ' '))
    token.pop_back();
  return token;
}

}  // namespace

// Shared by the copies of a client and by its open body streams. The mutex guards idle and
// exec_credential; config, tls and host_header are filled in by connect before the state is shared
// and are then read without the lock. tls stays null for a plain http server.
struct KubeClient::State {
  ClientConfig config;
  std::unique_ptr<ssl::context> tls;
  std::string host_header;
  std::mutex mutex;
  std::vector<std::unique_ptr<Connection>> idle;
  std::optional<ExecCredential> exec_credential;

  // A kept connection of the caller's own executor (a socket is bound to
  // the context it was opened on).
  std::unique_ptr<Connection> take_idle(const asio::any_io_executor& executor) {
    std::lock_guard lock(mutex);
    // give_back appends, so the search from the back finds the connection used last, which the
    // server has had the least time to close.
    for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
      if ((*it)->lowest().get_executor() != executor) continue;
      auto connection = std::move(*it);
      // A reverse iterator's base() is one place past its element, hence the step: with three
      // entries and `it` on the last, std::next(it).base() is begin() + 2, that same entry.
      idle.erase(std::next(it).base());
      return connection;
    }
    return nullptr;
  }
  void give_back(std::unique_ptr<Connection> connection) {
    std::lock_guard lock(mutex);
    // When the pool is full the connection is destroyed, and so closed.
    if (idle.size() < kPoolSize) idle.push_back(std::move(connection));
  }
};

namespace {

asio::awaitable<std::string> credential_header(KubeClient::State& state, bool renew) {
  const ClientConfig& config = state.config;
  if (config.exec) {
    std::optional<ExecCredential> cached;
    {
      // The lock covers only the copy, as a mutex must not be held across a co_await. Requests
      // that find the credential expired at the same moment may therefore each run the plugin, and
      // the last to finish is kept.
      std::lock_guard lock(state.mutex);
      cached = state.exec_credential;
    }
    if (renew || !cached || cached->expired()) {
      ExecCredential fresh = co_await run_exec_plugin(*config.exec);
      std::lock_guard lock(state.mutex);
      state.exec_credential = fresh;
      cached = std::move(fresh);
    }
    co_return "Bearer " + cached->token;
  }
  if (config.token) co_return "Bearer " + *config.token;
  if (config.token_file) co_return "Bearer " + read_token_file(*config.token_file);
  // Either one is enough: user "a" without a password is encoded as "a:".
  if (config.username || config.password)
    co_return "Basic " + platform::encode_base64(config.username.value_or("") + ":" + config.password.value_or(""));
  co_return std::string();
}

void check_header_value(std::string_view name, std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos)
    throw KubeError::build_request(std::string(name) + " holds a line break");
}

void add_header(std::string& out, std::string_view name, std::string_view value) {
  // A value from the kubeconfig that would end the line is refused rather
  // than allowed to add a header of its own.
  check_header_value(name, value);
  out.append(name).append(": ").append(value).append("\r\n");
}

std::string build_request(const KubeClient::State& state, const KubeRequest& request, const std::string& credential) {
  std::string target = state.config.server.base_path + request.target;
  // A blank would split the request line into more than its three parts, and a line break would
  // end it early.
  if (request.method.find_first_of(" \r\n") != std::string::npos || target.find_first_of(" \r\n") != std::string::npos)
    throw KubeError::build_request("the request line holds a blank or a line break");
  std::string out = request.method + " " + target + " HTTP/1.1\r\n";
  add_header(out, "Host", state.host_header);
  add_header(out, "User-Agent", "tidewharf");
  add_header(out, "Accept", request.accept);
  if (!credential.empty()) add_header(out, "Authorization", credential);
  if (state.config.impersonate_user) add_header(out, "Impersonate-User", *state.config.impersonate_user);
  for (const auto& group : state.config.impersonate_groups) add_header(out, "Impersonate-Group", group);
  // A body that is present but empty still sends Content-Length: 0; without a body both headers
  // are left out.
  if (request.body) {
    add_header(out, "Content-Type", request.content_type);
    add_header(out, "Content-Length", std::to_string(request.body->size()));
  }
  out += "\r\n";
  if (request.body) out += *request.body;
  return out;
}

}  // namespace

// Holding the state lets a stream outlive the client that opened it. The connection inside the
// exchange does not return to the pool; it closes with the reader.
struct KubeBodyStream::Reader {
  std::shared_ptr<KubeClient::State> state;
  OpenExchange exchange;
  std::chrono::milliseconds read_timeout;
};

KubeBodyStream::KubeBodyStream(std::unique_ptr<Reader> reader) : reader_(std::move(reader)) {}
// The moves and the destructor are defined here because unique_ptr needs the complete Reader to
// delete it, and the header only declares that type.
KubeBodyStream::KubeBodyStream(KubeBodyStream&&) noexcept = default;
KubeBodyStream& KubeBodyStream::operator=(KubeBodyStream&&) noexcept = default;
KubeBodyStream::~KubeBodyStream() = default;

asio::awaitable<std::optional<std::string>> KubeBodyStream::next() {
  // Empty pieces (a chunk boundary) are not handed over.
  while (true) {
    auto piece = co_await transport::read_piece(reader_->read_timeout, reader_->exchange);
    if (!piece || !piece->empty()) co_return piece;
  }
}

KubeClient::KubeClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

asio::awaitable<KubeClient> KubeClient::connect(ClientConfig config) {
  auto state = std::make_shared<State>();
  state->config = std::move(config);
  if (state->config.server.tls) state->tls = transport::tls_context(state->config);
  const HostPort& endpoint = state->config.server.endpoint;
  bool default_port = endpoint.port == (state->config.server.tls ? 443 : 80);
  // The default port is left out of the Host value. The cut is at the last colon because an IPv6
  // address has its own: over TLS "[::1]:443" becomes "[::1]", while "[::1]:6443" stays whole.
  state->host_header = default_port ? transport::authority(endpoint).substr(0, transport::authority(endpoint).rfind(':')) : transport::authority(endpoint);
  if (state->config.exec) state->exec_credential = co_await run_exec_plugin(*state->config.exec);
  co_return KubeClient(std::move(state));
}

const ClientConfig& KubeClient::config() const { return state_->config; }

namespace {

std::chrono::milliseconds read_timeout_of(const KubeClient::State& state, const KubeRequest& request) {
  // kNoReadTimeout is a set value of zero, so it passes through value_or and read_some waits
  // without end. This concerns the body only; the head is always awaited under io_timeout.
  return request.read_timeout.value_or(state.config.io_timeout);
}

asio::awaitable<OpenExchange> open_authorized(KubeClient::State& state, const KubeRequest& request) {
  auto message = build_request(state, request, co_await credential_header(state, false));
  OpenExchange x = co_await transport::open_exchange(state.take_idle(co_await asio::this_coro::executor), state.config, state.tls.get(), message);
  // Other kinds of credential would be sent again unchanged, so their 401 goes to the caller. The
  // answer to the second try is returned whatever its status, which keeps a refused plugin from
  // looping.
  if (x.parser->get().result_int() != 401 || !state.config.exec) co_return x;
  // The plugin's credential was refused: it may have been revoked before
  // its expiry. One new run, one more try.
  message = build_request(state, request, co_await credential_header(state, true));
  co_return co_await transport::open_exchange(state.take_idle(co_await asio::this_coro::executor), state.config, state.tls.get(), message);
}

}  // namespace

asio::awaitable<KubeResponse> KubeClient::send(KubeRequest request) {
  OpenExchange x = co_await open_authorized(*state_, request);
  KubeResponse response;
  response.status = x.parser->get().result_int();
  response.content_type = std::string(x.parser->get()[boost::beast::http::field::content_type]);
  response.body = co_await transport::read_rest(read_timeout_of(*state_, request), x);
  // The connection may go back only once read_rest has reached the end of the body, or the next
  // request would take leftover bytes for its response head. If the read throws, x is destroyed
  // and the connection closes.
  if (x.parser->get().keep_alive()) state_->give_back(std::move(x.connection));
  co_return response;
}

asio::awaitable<std::string> KubeClient::text(KubeRequest request) {
  KubeResponse response = co_await send(std::move(request));
  if (response.status >= 400) throw KubeError::api(response.status, read_api_status(response.body));
  co_return std::move(response.body);
}

asio::awaitable<nlohmann::json> KubeClient::json(KubeRequest request) {
  std::string body = co_await text(std::move(request));
  co_return decode_json(body);
}

asio::awaitable<KubeBodyStream> KubeClient::stream(KubeRequest request) {
  OpenExchange x = co_await open_authorized(*state_, request);
  unsigned status = x.parser->get().result_int();
  const std::chrono::milliseconds timeout = read_timeout_of(*state_, request);
  if (status >= 400) throw KubeError::api(status, read_api_status(co_await transport::read_rest(timeout, x)));
  co_return KubeBodyStream(std::make_unique<KubeBodyStream::Reader>(KubeBodyStream::Reader{state_, std::move(x), timeout}));
}

UpgradeStart::UpgradeStart() = default;
UpgradeStart::UpgradeStart(UpgradeStart&&) noexcept = default;
UpgradeStart& UpgradeStart::operator=(UpgradeStart&&) noexcept = default;
UpgradeStart::~UpgradeStart() = default;

asio::awaitable<UpgradeStart> KubeClient::open_upgrade(std::string target) const {
  UpgradeStart start;
  start.target = state_->config.server.base_path + target;
  if (start.target.find_first_of(" \r\n") != std::string::npos)
    throw KubeError::build_request("the request line holds a blank or a line break");
  start.host = state_->host_header;
  // An expired plugin credential is renewed here, but a 401 to the upgrade request itself is for
  // the caller to handle.
  const std::string credential = co_await credential_header(*state_, false);
  auto add = [&](std::string name, std::string value) {
    check_header_value(name, value);
    start.headers.emplace_back(std::move(name), std::move(value));
  };
  add("User-Agent", "tidewharf");
  if (!credential.empty()) add("Authorization", credential);
  if (state_->config.impersonate_user) add("Impersonate-User", *state_->config.impersonate_user);
  for (const auto& group : state_->config.impersonate_groups) add("Impersonate-Group", group);
  // Opened last, so that a failing plugin or a refused header value costs no connection.
  start.connection = co_await transport::open_connection(state_->config, state_->tls.get());
  co_return start;
}

nlohmann::json decode_json(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::Error& e) {
    // The reader's text and position; never the body, which may be a Secret.
    throw KubeError::decode(e.what());
  }
}

}  // namespace tidewharf::core::k8s::api
