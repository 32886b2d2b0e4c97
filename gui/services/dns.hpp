#pragma once

// The DNS responder of the Kubernetes port-forwards: a table of names (one
// per forward, several forwards may share one) and the slot of the one
// responder task, which answers A questions for those names with 127.0.0.1
// on UDP 127.0.0.1. The two parts have locks of their own; the responder
// reads the table once per question and never takes the slot's lock, so
// waiting for its end under that lock cannot deadlock.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/async/async_mutex.hpp"

namespace tidewharf::gui::services {

// The cluster DNS settings.
struct DnsConfig {
  std::string suffix = "k8s.local";
  std::uint16_t port = 5353;
};

// Both texts in ASCII lower case.
struct DnsNameTable {
  std::string suffix;
  std::map<std::string, std::string> entries;  // forward id -> name
};

struct SharedDnsNameTable {
  core::async::AsyncSharedMutex mutex;
  DnsNameTable value;
};

class DnsStopSignal;
class DnsTaskEnd;

// The running responder. Dropping it also ends its task (the signal's
// sending half goes with it).
struct DnsServerHandle {
  std::string local_addr;  // as the bound socket reports it: "127.0.0.1:5353"
  std::uint16_t local_port = 0;
  std::shared_ptr<DnsTaskEnd> task;
  std::shared_ptr<DnsStopSignal> shutdown;
};

struct DnsServerSlot {
  std::optional<DnsServerHandle> handle;
  std::uint16_t port = 0;  // what the next start binds
};

struct LockedDnsServerSlot {
  core::async::AsyncMutex mutex;
  DnsServerSlot value;
};

// The socket errors below are thrown as std::system_error whose what() is
// the system's text ("Address already in use").
class DnsService {
 public:
  // Empty suffix, no names, not running; the next start binds `port`.
  explicit DnsService(std::uint16_t port);

  boost::asio::awaitable<void> register_name(std::string suffix, std::string forward_id, std::string name);
  // Starts the responder on the slot's port unless one runs (no rebind).
  boost::asio::awaitable<void> ensure_running();
  // Stops the responder when no name is left.
  boost::asio::awaitable<void> unregister_name(std::string forward_id);
  // Takes effect at once for a running responder; nothing restarts here.
  boost::asio::awaitable<void> replace_names(std::string suffix,
                                             std::vector<std::pair<std::string, std::string>> names);
  // With names, the new port is bound before the old responder stops; a
  // failed bind keeps the old one and the old port. Without names only the
  // port is kept for the next start.
  boost::asio::awaitable<void> change_port(std::uint16_t port);
  // With names: stop, then start on the slot's port; a failed start leaves
  // it stopped. Without names: nothing.
  boost::asio::awaitable<void> restart_server();
  boost::asio::awaitable<bool> is_running() const;
  // The port the running responder's socket holds.
  boost::asio::awaitable<std::optional<std::uint16_t>> listening_port() const;
  boost::asio::awaitable<void> clear_names();
  boost::asio::awaitable<void> stop_server();

  const std::shared_ptr<SharedDnsNameTable>& names() const { return names_; }

 private:
  std::shared_ptr<SharedDnsNameTable> names_;
  std::shared_ptr<LockedDnsServerSlot> server_;
};

// Whether at least one name is registered.
boost::asio::awaitable<bool> dns_service_snapshot(const DnsService& service);

// Binds UDP 127.0.0.1:`port` (no address reuse) and starts the responder.
boost::asio::awaitable<DnsServerHandle> start_dns_server(std::shared_ptr<SharedDnsNameTable> names,
                                                         std::uint16_t port);
// Takes the handle out, signals the task and waits for its end; returns at
// once without a handle.
boost::asio::awaitable<void> stop_dns_server(std::optional<DnsServerHandle>& handle);

// The answer to one datagram, or none when it gets no reply. The table is
// read (shared) once per question.
boost::asio::awaitable<std::optional<std::vector<std::uint8_t>>> answer_dns_query(SharedDnsNameTable& names,
                                                                                 const std::uint8_t* data,
                                                                                 std::size_t size);

}  // namespace tidewharf::gui::services
