#pragma once

namespace tidewharf::platform {

// The system's version, the project version the build was configured with
// ("0.1.0"): every program and file that states a version states this one.
const char* tidewharf_version();

}  // namespace tidewharf::platform
