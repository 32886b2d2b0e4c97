/*
 * Gives one fixed path, without checking that anything listens there.
 */
#include "platform/engine_socket.hpp"

namespace tidewharf::platform {

std::string default_engine_socket() { return "/var/run/docker.sock"; }

}  // namespace tidewharf::platform
