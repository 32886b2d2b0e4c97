#pragma once

// The front-end commands that check engine endpoints and hosts. They take
// no lock of the state and never fail once their arguments are read
// (InvalidArgs otherwise).

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace tidewharf::gui::commands {

// {"path"}: whether an engine answers there (preference "auto").
boost::asio::awaitable<nlohmann::ordered_json> validate_socket_path(const nlohmann::json& args);
// {"address"}: the same for a TCP address.
boost::asio::awaitable<nlohmann::ordered_json> validate_tcp_address(const nlohmann::json& args);
// {"path", "preference"}: the whole probe outcome, transport "socket".
boost::asio::awaitable<nlohmann::ordered_json> probe_runtime_socket(const nlohmann::json& args);
// {"address", "preference"}: the whole probe outcome, transport "tcp".
boost::asio::awaitable<nlohmann::ordered_json> probe_runtime_tcp(const nlohmann::json& args);
// {"address"}: the round trip in milliseconds, or -1.
boost::asio::awaitable<nlohmann::ordered_json> ping_host(const nlohmann::json& args);

}  // namespace tidewharf::gui::commands
