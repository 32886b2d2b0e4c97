#pragma once

#include <string>

namespace tidewharf::core::host_resolver {

// A random (version 4) UUID in hyphenated lower-case form.
std::string random_uuid_v4();

}  // namespace tidewharf::core::host_resolver
