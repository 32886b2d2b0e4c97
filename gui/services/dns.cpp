#include "gui/services/dns.hpp"

// Without this the codec's header defines bool, true and false as macros.
#include <stdbool.h>  // NOLINT(modernize-deprecated-headers)

#include <ldns/ldns.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <exception>
#include <optional>
#include <system_error>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/exception_text.hpp"
#include "core/async/spawn.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::services {

namespace asio = boost::asio;
using udp = asio::ip::udp;
using Wake = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// The sending half of the one-shot stop; dropping it stops too.
class DnsStopSignal {
 public:
  explicit DnsStopSignal(std::shared_ptr<Wake> wake) : wake_(std::move(wake)) {}
  ~DnsStopSignal() { send(); }
  DnsStopSignal(const DnsStopSignal&) = delete;
  DnsStopSignal& operator=(const DnsStopSignal&) = delete;
  // A signal nobody waits for any more is of no consequence.
  void send() { wake_->try_send(boost::system::error_code{}); }

 private:
  std::shared_ptr<Wake> wake_;
};

// How the responder task ended, once it has.
class DnsTaskEnd {
 public:
  explicit DnsTaskEnd(asio::any_io_executor executor) : ended(std::move(executor), 1) {}
  Wake ended;
  std::exception_ptr failure;
};

namespace {

const std::shared_ptr<spdlog::logger>& dns_service_log() {
  static const auto log = platform::module_logger("tidewharf_lib::services::dns");
  return log;
}

constexpr std::uint32_t kDnsAnswerTtl = 60;
constexpr std::size_t kDnsReceiveBuffer = 4096;

char lower_ascii_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string text) {
  for (char& c : text) c = lower_ascii_char(c);
  return text;
}

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii_char(x) == lower_ascii_char(y); });
}

[[noreturn]] void throw_socket_error(const boost::system::error_code& ec) {
  throw std::system_error(std::error_code(ec.value(), std::generic_category()));
}

struct PacketFree {
  void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
struct RdfFree {
  void operator()(ldns_rdf* r) const { ldns_rdf_deep_free(r); }
};
struct RrFree {
  void operator()(ldns_rr* r) const { ldns_rr_free(r); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketFree>;
using Rdf = std::unique_ptr<ldns_rdf, RdfFree>;
using Rr = std::unique_ptr<ldns_rr, RrFree>;

// A name of plain labels (letters, digits, "-", "_") read straight from its
// wire form, which is what nearly every question holds; none when a label
// needs the presentation form's escapes.
std::optional<std::string> plain_name_text(const ldns_rdf* owner) {
  if (ldns_rdf_get_type(owner) != LDNS_RDF_TYPE_DNAME) return std::nullopt;
  const auto* data = ldns_rdf_data(owner);
  const std::size_t size = ldns_rdf_size(owner);
  std::string text;
  text.reserve(size);
  std::size_t at = 0;
  while (at < size) {
    const std::size_t length = data[at++];
    if (length == 0) return at == size ? std::optional<std::string>(std::move(text)) : std::nullopt;
    if (length > 63 || at + length > size) return std::nullopt;
    if (!text.empty()) text += '.';
    for (std::size_t i = 0; i < length; ++i) {
      const auto c = static_cast<unsigned char>(data[at + i]);
      if (!std::isalnum(c) && c != '-' && c != '_') return std::nullopt;
      text += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    at += length;
  }
  return std::nullopt;
}

// The name in presentation form, every final "." removed, A-Z lowered.
std::string question_text(const ldns_rdf* owner) {
  if (std::optional<std::string> plain = plain_name_text(owner)) return std::move(*plain);
  char* rendered = ldns_rdf2str(owner);
  if (!rendered) return {};
  std::string text(rendered);
  std::free(rendered);
  while (!text.empty() && text.back() == '.') text.pop_back();
  return lower_ascii(std::move(text));
}

// The answer record for the question's own name (so it goes back in the
// asker's letter case), or none when memory runs out.
Rr address_answer(const ldns_rdf* question_owner) {
  Rdf owner(ldns_rdf_clone(question_owner));
  if (!owner) return nullptr;
  static constexpr std::uint8_t kLoopback[4] = {127, 0, 0, 1};
  Rdf address(ldns_rdf_new_frm_data(LDNS_RDF_TYPE_A, sizeof kLoopback, kLoopback));
  Rr answer(ldns_rr_new());
  if (!address || !answer) return nullptr;
  ldns_rr_set_owner(answer.get(), owner.release());
  ldns_rr_set_type(answer.get(), LDNS_RR_TYPE_A);
  ldns_rr_set_class(answer.get(), LDNS_RR_CLASS_IN);
  ldns_rr_set_ttl(answer.get(), kDnsAnswerTtl);
  ldns_rr_push_rdf(answer.get(), address.release());
  return answer;
}

asio::awaitable<bool> name_is_registered(SharedDnsNameTable& names, const std::string& text) {
  auto read = co_await names.mutex.lock_shared();
  const DnsNameTable& table = names.value;
  if (!text.ends_with(table.suffix)) co_return false;
  co_return std::any_of(table.entries.begin(), table.entries.end(),
                        [&](const auto& entry) { return equal_ignoring_ascii_case(entry.second, text); });
}

std::string endpoint_text(const udp::endpoint& endpoint) {
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

// The responder's socket and whether its stop was asked for, shared by the
// loop and the stop watcher, which both run on one strand.
struct ResponderSocket {
  explicit ResponderSocket(udp::socket s) : socket(std::move(s)) {}
  udp::socket socket;
  bool stopping = false;
};

// Waits for the stop signal, then ends the loop's wait for a datagram.
// The loop looks at `stopping` before and after each wait, so a stop never
// cuts into the handling of a datagram.
asio::awaitable<void> watch_dns_stop(std::shared_ptr<ResponderSocket> responder, std::shared_ptr<Wake> stop) {
  co_await stop->async_receive(asio::as_tuple(asio::use_awaitable));
  responder->stopping = true;
  boost::system::error_code ignored;
  responder->socket.cancel(ignored);
}

asio::awaitable<void> run_dns_responder(std::shared_ptr<ResponderSocket> responder, std::string local_addr,
                                        std::shared_ptr<SharedDnsNameTable> names) {
  std::vector<std::uint8_t> buffer(kDnsReceiveBuffer);
  dns_service_log()->info("DNS: listening on {}", local_addr);
  while (!responder->stopping) {
    udp::endpoint sender;
    const auto [ec, size] = co_await responder->socket.async_receive_from(asio::buffer(buffer), sender,
                                                                           asio::as_tuple(asio::use_awaitable));
    if (responder->stopping) break;
    if (ec) {
      dns_service_log()->warn("DNS: receive error: {}", ec.message());
      continue;
    }
    std::optional<std::vector<std::uint8_t>> reply = co_await answer_dns_query(*names, buffer.data(), size);
    if (!reply) continue;
    boost::system::error_code send_error;
    responder->socket.send_to(asio::buffer(*reply), sender, 0, send_error);
    if (send_error) {
      dns_service_log()->warn("DNS: failed to send response to {}: {}", endpoint_text(sender), send_error.message());
    }
  }
}

}  // namespace

asio::awaitable<std::optional<std::vector<std::uint8_t>>> answer_dns_query(SharedDnsNameTable& names,
                                                                          const std::uint8_t* data,
                                                                          std::size_t size) {
  ldns_pkt* decoded = nullptr;
  if (ldns_wire2pkt(&decoded, data, size) != LDNS_STATUS_OK) {
    if (decoded) ldns_pkt_free(decoded);
    co_return std::nullopt;
  }
  Packet query(decoded);
  if (ldns_pkt_qr(query.get()) || ldns_pkt_get_opcode(query.get()) != LDNS_PACKET_QUERY) co_return std::nullopt;

  Packet response(ldns_pkt_new());
  if (!response) co_return std::nullopt;
  ldns_pkt* out = response.get();
  ldns_pkt_set_id(out, ldns_pkt_id(query.get()));
  ldns_pkt_set_qr(out, true);
  ldns_pkt_set_opcode(out, LDNS_PACKET_QUERY);
  ldns_pkt_set_aa(out, false);
  ldns_pkt_set_tc(out, false);
  ldns_pkt_set_rd(out, ldns_pkt_rd(query.get()));
  ldns_pkt_set_ra(out, false);
  ldns_pkt_set_ad(out, false);
  ldns_pkt_set_cd(out, false);
  ldns_pkt_set_rcode(out, LDNS_RCODE_NOERROR);

  bool answered = false;
  bool known = false;
  const ldns_rr_list* questions = ldns_pkt_question(query.get());
  const std::size_t count = questions ? ldns_rr_list_rr_count(questions) : 0;
  for (std::size_t i = 0; i < count; ++i) {
    const ldns_rr* question = ldns_rr_list_rr(questions, i);
    ldns_pkt_push_rr(out, LDNS_SECTION_QUESTION, ldns_rr_clone(question));
    const std::string text = question_text(ldns_rr_owner(question));
    if (!co_await name_is_registered(names, text)) continue;
    known = true;
    if (ldns_rr_get_type(question) != LDNS_RR_TYPE_A) continue;
    Rr answer = address_answer(ldns_rr_owner(question));
    if (!answer) co_return std::nullopt;
    ldns_pkt_push_rr(out, LDNS_SECTION_ANSWER, answer.release());
    answered = true;
  }
  if (!answered && !known) ldns_pkt_set_rcode(out, LDNS_RCODE_NXDOMAIN);

  std::uint8_t* wire = nullptr;
  std::size_t wire_size = 0;
  if (ldns_pkt2wire(&wire, out, &wire_size) != LDNS_STATUS_OK || !wire) {
    std::free(wire);
    co_return std::nullopt;
  }
  std::vector<std::uint8_t> bytes(wire, wire + wire_size);
  std::free(wire);
  co_return bytes;
}

asio::awaitable<DnsServerHandle> start_dns_server(std::shared_ptr<SharedDnsNameTable> names, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  const auto strand = asio::make_strand(executor);
  udp::socket socket(strand);
  boost::system::error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (ec) throw_socket_error(ec);
  const udp::endpoint local = socket.local_endpoint(ec);
  if (ec) throw_socket_error(ec);
  auto stop = std::make_shared<Wake>(executor, 1);
  auto end = std::make_shared<DnsTaskEnd>(executor);
  DnsServerHandle handle{.local_addr = endpoint_text(local),
                         .local_port = local.port(),
                         .task = end,
                         .shutdown = std::make_shared<DnsStopSignal>(stop)};
  auto responder = std::make_shared<ResponderSocket>(std::move(socket));
  core::async::spawn_logged(strand, watch_dns_stop(responder, stop), "dns_stop_watch");
  asio::co_spawn(strand, run_dns_responder(std::move(responder), handle.local_addr, std::move(names)),
                 [end](std::exception_ptr failure) {
                   end->failure = failure;
                   end->ended.try_send(boost::system::error_code{});
                 });
  co_return handle;
}

asio::awaitable<void> stop_dns_server(std::optional<DnsServerHandle>& slot) {
  std::optional<DnsServerHandle> handle = std::exchange(slot, std::nullopt);
  if (!handle) co_return;
  handle->shutdown->send();
  co_await handle->task->ended.async_receive(asio::as_tuple(asio::use_awaitable));
  if (handle->task->failure) {
    dns_service_log()->warn("DNS: server task join error: {}", core::async::exception_text(handle->task->failure));
  }
}

DnsService::DnsService(std::uint16_t port)
    : names_(std::make_shared<SharedDnsNameTable>()), server_(std::make_shared<LockedDnsServerSlot>()) {
  server_->value.port = port;
}

asio::awaitable<void> DnsService::register_name(std::string suffix, std::string forward_id, std::string name) {
  auto write = co_await names_->mutex.lock();
  names_->value.suffix = lower_ascii(std::move(suffix));
  names_->value.entries.insert_or_assign(std::move(forward_id), lower_ascii(std::move(name)));
}

asio::awaitable<void> DnsService::ensure_running() {
  auto guard = co_await server_->mutex.lock();
  DnsServerSlot& slot = server_->value;
  if (slot.handle) co_return;
  DnsServerHandle handle = co_await start_dns_server(names_, slot.port);
  slot.handle = std::move(handle);
}

asio::awaitable<void> DnsService::unregister_name(std::string forward_id) {
  // The emptiness test and the stop are one step under the responder's
  // lock: a forward registering its name meanwhile either lands before the
  // test (no stop) or starts the responder again after the stop.
  auto guard = co_await server_->mutex.lock();
  bool empty = false;
  {
    auto write = co_await names_->mutex.lock();
    names_->value.entries.erase(forward_id);
    empty = names_->value.entries.empty();
  }
  if (empty) co_await stop_dns_server(server_->value.handle);
}

asio::awaitable<void> DnsService::replace_names(std::string suffix,
                                                std::vector<std::pair<std::string, std::string>> names) {
  std::map<std::string, std::string> entries;
  for (auto& [id, name] : names) entries.insert_or_assign(std::move(id), lower_ascii(std::move(name)));
  auto write = co_await names_->mutex.lock();
  names_->value.suffix = lower_ascii(std::move(suffix));
  names_->value.entries.swap(entries);
}

asio::awaitable<void> DnsService::change_port(std::uint16_t port) {
  const bool active = co_await dns_service_snapshot(*this);
  auto guard = co_await server_->mutex.lock();
  DnsServerSlot& slot = server_->value;
  if (slot.port == port) co_return;
  if (!active) {
    slot.port = port;
    co_return;
  }
  DnsServerHandle next = co_await start_dns_server(names_, port);
  co_await stop_dns_server(slot.handle);
  slot.port = port;
  slot.handle = std::move(next);
}

asio::awaitable<void> DnsService::restart_server() {
  if (!co_await dns_service_snapshot(*this)) co_return;
  auto guard = co_await server_->mutex.lock();
  DnsServerSlot& slot = server_->value;
  co_await stop_dns_server(slot.handle);
  DnsServerHandle next = co_await start_dns_server(names_, slot.port);
  slot.handle = std::move(next);
}

asio::awaitable<bool> DnsService::is_running() const {
  auto guard = co_await server_->mutex.lock();
  co_return server_->value.handle.has_value();
}

asio::awaitable<std::optional<std::uint16_t>> DnsService::listening_port() const {
  auto guard = co_await server_->mutex.lock();
  if (!server_->value.handle) co_return std::nullopt;
  co_return server_->value.handle->local_port;
}

asio::awaitable<void> DnsService::clear_names() {
  auto write = co_await names_->mutex.lock();
  names_->value = DnsNameTable{};
}

asio::awaitable<void> DnsService::stop_server() {
  auto guard = co_await server_->mutex.lock();
  co_await stop_dns_server(server_->value.handle);
}

asio::awaitable<bool> dns_service_snapshot(const DnsService& service) {
  auto read = co_await service.names()->mutex.lock_shared();
  co_return !service.names()->value.entries.empty();
}

}  // namespace tidewharf::gui::services
