#include "core/notifier/relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/registry_http/registry_http.hpp"
#include "ipc_types/system.hpp"
#include "json/record_error.hpp"
#include "json/text_reader.hpp"
#include "platform/tcp_peer.hpp"

namespace tidewharf::core::notifier {
namespace {

namespace http = registry_http;

bool loopback_v4(const std::string& ip, std::uint16_t port, sockaddr_storage& out) {
  std::memset(&out, 0, sizeof out);
  auto& in = reinterpret_cast<sockaddr_in&>(out);
  in.sin_family = AF_INET;
  in.sin_port = htons(port);
  return ::inet_pton(AF_INET, ip.c_str(), &in.sin_addr) == 1;
}

// The desktop program's listener runs as this user: the accepted socket on
// the far end of our connection is owned by our uid.
bool listener_is_ours(const http::ConnectionEnds& ends) {
  sockaddr_storage local{}, remote{};
  if (!loopback_v4(ends.local_ip, ends.local_port, local) || !loopback_v4(ends.remote_ip, ends.remote_port, remote)) {
    return false;
  }
  const auto uid = platform::loopback_peer_uid(local, remote);
  return uid && *uid == ::geteuid();
}

http::RegistryHttpRequest relay_request(const std::string& method, std::uint16_t port, const std::string& path,
                                        const std::string& token) {
  http::RegistryHttpRequest request;
  request.method = method;
  request.url = "http://127.0.0.1:" + std::to_string(port) + path;
  request.headers = {{"Authorization", "Bearer " + token}};
  request.accept_peer = listener_is_ours;
  return request;
}

std::string foreign_listener(std::uint16_t port) {
  return "GUI IPC port " + std::to_string(port) + " is held by another user";
}

}  // namespace

std::variant<ipc::IpcDiscovery, std::string> read_gui_ipc_file(const std::filesystem::path& data_dir) {
  const auto path = data_dir / "ipc.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return std::string("GUI IPC discovery is missing");
    return "read GUI IPC discovery: " + std::string(std::strerror(errno));
  }
  std::stringstream text;
  text << in.rdbuf();
  ipc::IpcDiscovery discovery;
  try {
    discovery = json::read_text<ipc::IpcDiscovery>(text.str());
  } catch (const json::Error& e) {
    return "parse GUI IPC discovery: " + std::string(e.what());
  }
  if (discovery.version != 1) {
    return "GUI IPC discovery protocol " + std::to_string(discovery.version) + " is not supported";
  }
  return discovery;
}

boost::asio::awaitable<DeliveryOutcome> SystemNotificationRelay::notify(std::string title, std::string body) {
  auto found = read_gui_ipc_file(data_dir_);
  if (auto* reason = std::get_if<std::string>(&found)) co_return Skipped{*reason};
  const auto discovery = std::get<ipc::IpcDiscovery>(std::move(found));
  const auto client = http::registry_http_client(
      {.timeout = std::chrono::seconds(2), .connect_timeout = std::chrono::milliseconds(500), .ca_file = {}});

  http::RegistryHttpResponse ping;
  try {
    auto sent = client.send(relay_request("GET", discovery.port, "/_ipc/ping", discovery.token));
    ping = co_await std::move(sent);
  } catch (const http::RegistryHttpError& e) {
    if (std::string_view(e.what()) == http::kPeerRefused) co_return Skipped{foreign_listener(discovery.port)};
    co_return Skipped{"GUI IPC ping failed: " + std::string(e.what())};
  }
  if (ping.status < 200 || ping.status > 299) co_return Skipped{"GUI IPC ping returned " + http::status_text(ping.status)};
  ipc::PingResponse reply;
  try {
    reply = json::read_text<ipc::PingResponse>(ping.body);
  } catch (const json::Error& e) {
    co_return Skipped{"decode GUI IPC ping: " + std::string(e.what())};
  }
  if (reply.version != 1) {
    co_return Skipped{"GUI IPC ping protocol " + std::to_string(reply.version) + " is not supported"};
  }

  auto post = relay_request("POST", discovery.port, "/v1/gui/system-notification", discovery.token);
  nlohmann::ordered_json payload;
  payload["title"] = title;
  payload["body"] = body;
  post.headers.emplace_back("Content-Type", "application/json");
  post.body = payload.dump();
  http::RegistryHttpResponse answer;
  try {
    auto sent = client.send(std::move(post));
    answer = co_await std::move(sent);
  } catch (const http::RegistryHttpError& e) {
    if (std::string_view(e.what()) == http::kPeerRefused) co_return Skipped{foreign_listener(discovery.port)};
    co_return Skipped{"GUI IPC notification relay unavailable: " + std::string(e.what())};
  }
  if (answer.status >= 200 && answer.status <= 299) co_return Delivered{};
  co_return Failed{"GUI system notification relay returned " + http::status_text(answer.status) + ": " + answer.body};
}

}  // namespace tidewharf::core::notifier
