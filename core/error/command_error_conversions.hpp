#pragma once

// The two ways a front-end command hands on a lower layer's failure as is:
// an engine operation's CoreApiError and a daemon call's DaemonClientError.
// Both are total and carry the texts over unchanged.

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::rpc {
class DaemonClientError;
}

namespace tidewharf::core::error {

CommandError engine_error_into_command_error(const CoreApiError& e);
CommandError daemon_client_error_into_command_error(const rpc::DaemonClientError& e);

}  // namespace tidewharf::core::error
