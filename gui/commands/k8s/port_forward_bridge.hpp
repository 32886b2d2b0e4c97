#pragma once

// What the pod and the reconnecting forwards share: the loopback listener,
// the three registrations of a started forward, the session of one
// connection and the end of an accept loop. Only the forward files include
// it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "core/async/task_set.hpp"
#include "core/k8s/api/ws_channel.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "gui/commands/k8s/port_forward.hpp"
#include "gui/state/app_state.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands::k8s::forward_detail {

const std::shared_ptr<spdlog::logger>& port_forward_log();

// A listener on 127.0.0.1 at `port` and the port it holds; IoError with the
// system's text when the port cannot be had.
boost::asio::awaitable<std::pair<boost::asio::ip::tcp::acceptor, std::uint16_t>> bind_forward_listener(
    std::uint16_t port);

struct ForwardRegistration {
  streams::StreamKey key;
  std::uint64_t registration = 0;
  core::streaming::CancelReceiver stop;
};

// The record into the registry, its DNS name, and its stop signal under
// ("k8s-port-forward", id).
boost::asio::awaitable<ForwardRegistration> register_forward(const state::AppState& state,
                                                             const K8sPortForwardInfo& info);

// How one local connection's session to the pod ended.
struct PodSessionEnd {
  // The session could not be opened: why.
  std::optional<std::string> open_failure;
  // The transfer broke after the session was open: why.
  std::optional<std::string> transfer_failure;
};

// Opens a session to `pod`'s `port`, copies both ways (8192 bytes at a
// time towards the pod) until the pod side ends (a local end only stops
// sending), then closes the session; `opened`, when given, runs once the
// session is open, before any byte is carried. All of it runs on an I/O thread of its
// own, to which `local` is lent and from which it comes back open; the
// session is cut, not closed, when the task is stopped meanwhile. Throws
// what the stop throws.
boost::asio::awaitable<PodSessionEnd> forward_connection_to_pod(boost::asio::ip::tcp::socket& local,
                                                                const state::KubeClient& client,
                                                                const std::string& ns, const std::string& pod,
                                                                std::uint16_t port,
                                                                const std::function<boost::asio::awaitable<void>()>& opened = {});

// The next connection, or none once the stop signal fired or accepting
// failed for good; a passing failure (a lack of descriptors, say) is
// retried every 50 ms. The first failure is logged with `accept_warning`,
// a "{}" text.
boost::asio::awaitable<std::optional<boost::asio::ip::tcp::socket>> next_connection(
    boost::asio::ip::tcp::acceptor& acceptor, core::streaming::CancelReceiver& stop, const char* accept_warning);

// The end of an accept loop: its connections stopped and awaited, the
// record removed, the stream key released while still ours, the port freed.
boost::asio::awaitable<void> finish_forward(const state::AppState& state, const std::string& id,
                                            const ForwardRegistration& registration,
                                            const core::async::TaskSet& connections,
                                            boost::asio::ip::tcp::acceptor& acceptor);

// Whether the running task has been told to stop.
boost::asio::awaitable<bool> stopping();

}  // namespace tidewharf::gui::commands::k8s::forward_detail
