#pragma once

// One engine event subscription read by a task of its own, so that waiting
// for its next item can be abandoned (for a heartbeat, a stop) without
// tearing the engine stream in the middle of a message. Nothing is asked of
// the engine until the first next(); releasing the subscription ends the
// request.

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "core/engine/client.hpp"
#include "core/engine/events.hpp"

namespace tidewharf::gui::commands {

struct SubscriptionItem {
  enum class Kind { Event, Error, End };
  Kind kind = Kind::End;
  std::optional<core::engine::EngineEventMessage> event;
};

class EventSubscription {
 public:
  EventSubscription(core::engine::EngineClient engine, core::engine::EventOptions options);
  EventSubscription(EventSubscription&&) noexcept = default;
  EventSubscription& operator=(EventSubscription&&) noexcept = default;
  ~EventSubscription();

  // An event, an error (a failure of the request or of a message), or the
  // end, after which next() answers End again. Safe to abandon.
  boost::asio::awaitable<SubscriptionItem> next();

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace tidewharf::gui::commands
