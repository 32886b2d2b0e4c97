#pragma once

// For the daemon's tests: a data folder whose local settings take
// "LOCALHOST" to a given engine.

#include "testing/engine_images.hpp"

namespace tidewharf::daemon::test_support {

using ::tidewharf::testing::write_local_engine_settings;

}  // namespace tidewharf::daemon::test_support
