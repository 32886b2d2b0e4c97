/*
 * Stands in for the desktop notifier in tests, keeping what it was asked to show and answering
 * from a prepared list.
 */
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/notifier/transports.hpp"

namespace tidewharf::core::alerts {

// The system notifier of a test: answers the outcomes it was given, in turn.
class ScriptedSystemNotifier : public notifier::SystemNotifier {
 public:
  explicit ScriptedSystemNotifier(std::vector<notifier::DeliveryOutcome> outcomes) : outcomes_(std::move(outcomes)) {}
  boost::asio::awaitable<notifier::DeliveryOutcome> notify(std::string title, std::string body) override {
    shown.emplace_back(std::move(title), std::move(body));
    // Copies the front outcome before it is erased. Once the list is empty the answer is
    // Delivered, so a script of one Skipped gives Skipped, then Delivered.
    auto outcome = outcomes_.empty() ? notifier::DeliveryOutcome{notifier::Delivered{}} : outcomes_.front();
    if (!outcomes_.empty()) outcomes_.erase(outcomes_.begin());
    co_return outcome;
  }
  std::vector<std::pair<std::string, std::string>> shown;

 private:
  std::vector<notifier::DeliveryOutcome> outcomes_;
};

}  // namespace tidewharf::core::alerts
