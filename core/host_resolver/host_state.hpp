#pragma once

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/docker_client.hpp"

namespace tidewharf::core::host_resolver {

// The host the desktop program has selected.
struct HostSelection {
  std::string host_id;
  DockerClient client;
};

// The host-selection section of the shared state: one holder at a time,
// waiting without blocking a thread.
class HostState {
 public:
  class Guard {
   public:
    Guard(Guard&&) noexcept;
    Guard& operator=(Guard&&) = delete;
    ~Guard();
    HostSelection& operator*() const;
    HostSelection* operator->() const { return &**this; }

   private:
    friend class HostState;
    explicit Guard(HostState& state) : state_(&state) {}
    HostState* state_;
  };

  HostState(boost::asio::any_io_executor executor, HostSelection initial);
  ~HostState();
  HostState(const HostState&) = delete;
  HostState& operator=(const HostState&) = delete;

  // Waits until the section is free and holds it until the guard goes.
  boost::asio::awaitable<Guard> lock();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The section as the program starts: "LOCALHOST" on the default local client.
std::unique_ptr<HostState> current_host_state(boost::asio::any_io_executor executor);

}  // namespace tidewharf::core::host_resolver
