#pragma once

// The state the plug-in commands share for the life of the program: the
// resource table, the open stores, the loaded databases and the analytics
// settings. One per program; every member guards itself.

#include "gui/plugins/analytics.hpp"
#include "gui/plugins/resources.hpp"
#include "gui/plugins/sql.hpp"
#include "gui/plugins/store.hpp"

namespace tidewharf::gui::plugins {

class PluginServices {
 public:
  explicit PluginServices(AnalyticsSettings analytics = analytics_settings()) : analytics(std::move(analytics)) {}

  ResourceTable resources;
  StoreRegistry stores;
  SqlDatabases databases;
  AnalyticsState analytics;
};

}  // namespace tidewharf::gui::plugins
