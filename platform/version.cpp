#include "platform/version.hpp"

namespace tidewharf::platform {

// The build passes the project version to this one file only.
const char* tidewharf_version() { return TIDEWHARF_VERSION; }

}  // namespace tidewharf::platform
