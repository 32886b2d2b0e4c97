/*
 * Guards the selected host with a lock that suspends a coroutine instead of blocking a thread.
 * lock() puts a token in a one-slot channel and hands out a Guard, whose destructor takes the
 * token out so that the next waiter can proceed. A Guard points back at its HostState, so the
 * state must outlive it.
 */
#include "core/host_resolver/host_state.hpp"

#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/host_resolver/host_store.hpp"
#include "core/host_resolver/resolver.hpp"

namespace tidewharf::core::host_resolver {

// A channel of capacity one is the lock: a send takes it (and waits while
// another holder's token sits in it), a receive gives it back.
struct HostState::Impl {
  Impl(boost::asio::any_io_executor executor, HostSelection initial)
      : slot(std::move(executor), 1), selection(std::move(initial)) {}
  boost::asio::experimental::channel<void(boost::system::error_code)> slot;
  HostSelection selection;
};

HostState::HostState(boost::asio::any_io_executor executor, HostSelection initial)
    : impl_(std::make_unique<Impl>(std::move(executor), std::move(initial))) {}

HostState::~HostState() = default;

boost::asio::awaitable<HostState::Guard> HostState::lock() {
  co_await impl_->slot.async_send(boost::system::error_code{}, boost::asio::use_awaitable);
  co_return Guard(*this);
}

// The source loses its pointer, so just one of the two guards gives the slot back; a second
// receive could free a lock someone else holds. A moved-from guard must not be dereferenced.
HostState::Guard::Guard(Guard&& other) noexcept : state_(other.state_) { other.state_ = nullptr; }

HostState::Guard::~Guard() {
  if (state_) state_->impl_->slot.try_receive([](boost::system::error_code) {});
}

HostSelection& HostState::Guard::operator*() const { return state_->impl_->selection; }

std::unique_ptr<HostState> current_host_state(boost::asio::any_io_executor executor) {
  return std::make_unique<HostState>(std::move(executor),
                                     HostSelection{std::string(kLocalHostId), default_local_client()});
}

}  // namespace tidewharf::core::host_resolver
