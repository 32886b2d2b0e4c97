#pragma once

// Usage analytics of the front-end. The project key and the endpoint are
// run-time settings (TIDEWHARF_ANALYTICS_KEY, TIDEWHARF_ANALYTICS_ENDPOINT)
// that default to the values the build was given; this build's are empty,
// and with either empty nothing is ever sent.

#include <mutex>
#include <span>
#include <string>

#include "gui/plugins/plugin_call.hpp"

namespace tidewharf::gui::plugins {

struct AnalyticsSettings {
  std::string project_key;
  std::string endpoint;  // the URL events are posted to
  bool enabled() const { return !project_key.empty() && !endpoint.empty(); }
};

// The settings of this run: the environment's, else the build's.
AnalyticsSettings analytics_settings();

class AnalyticsState {
 public:
  explicit AnalyticsState(AnalyticsSettings settings);
  const AnalyticsSettings settings;
  std::mutex mutex;
  std::string distinct_id;  // a random id per run until the front-end names one
};

// capture, identify, alias, reset, get_distinct_id, get_config, ping.
std::span<const PluginCommandEntry> analytics_plugin_commands();

}  // namespace tidewharf::gui::plugins
