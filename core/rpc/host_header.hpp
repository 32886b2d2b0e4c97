#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::core::rpc {

// The host id from the first "X-Tidewharf-Host" value of a request (the
// caller looks the header up, names compared without regard to case). A
// value holding a byte other than TAB or 0x20..0x7E counts as no header at
// all; otherwise the value is returned as sent, untrimmed, an empty value
// as an empty id.
std::optional<std::string> read_host_header(std::optional<std::string_view> value);

}  // namespace tidewharf::core::rpc
