#pragma once

#include <string>
#include <string_view>

namespace tidewharf::core::engine {

// An address with the user information of its authority (the "user:pass" of
// "tcp://user:pass@host:2375") replaced by "***", for every text that shows
// an address the user gave. Parsing an endpoint drops that part altogether
// (this client sends no credentials from an address), so an endpoint's own
// text never holds it.
std::string redact_user_info(std::string_view address);

}  // namespace tidewharf::core::engine
