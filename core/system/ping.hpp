#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string_view>

#include "platform/child_process.hpp"

namespace tidewharf::core::system {

// Milliseconds until one echo request to the address was answered, or -1
// when no time could be measured (never an error). Only host names and IP
// addresses are run: anything else (an option such as "-t" included) gives -1.
boost::asio::awaitable<double> measure_ping_latency(std::string address);

// True for a text made of letters, digits, ".", "-" and ":" that does not
// start with "-", so the ping program can only take it as its destination.
bool ping_address_allowed(std::string_view address);

// Adds the one-request arguments and, last, the address to a ping command.
void ping_host_args(platform::ChildCommand& command, std::string_view address);

// The reply time after the first "time=" of the ping program's output.
std::optional<double> parse_ping_time(std::string_view output);

}  // namespace tidewharf::core::system
