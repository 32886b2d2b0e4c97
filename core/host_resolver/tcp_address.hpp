#pragma once

#include <string>
#include <string_view>

namespace tidewharf::core::host_resolver {

// The URL handed to the engine client for a user's TCP engine address:
// "http://" and "https://" addresses unchanged, "tcp://" becoming "http://",
// anything else with "http://" in front (prefixes are case-sensitive).
std::string normalize_tcp_host_url(std::string_view address);

// True when the normalised address names this computer: the host
// "localhost" in any letter case, an IPv4 address in 127.0.0.0/8, or the
// IPv6 loopback ::1, bracketed as URLs write it ("tcp://[::1]:2375") or bare.
bool url_host_is_local(std::string_view address);

}  // namespace tidewharf::core::host_resolver
