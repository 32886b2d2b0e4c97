#pragma once

// Text as an application/x-www-form-urlencoded component: letters, digits
// and "*-._" kept, a blank as "+", every other byte as %XX (upper case).

#include <string>
#include <string_view>

namespace tidewharf::platform {

std::string form_urlencode(std::string_view text);

}  // namespace tidewharf::platform
