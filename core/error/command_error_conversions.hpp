#pragma once

// The ways a front-end command hands on a lower layer's failure as is: an
// engine or core operation's CoreApiError, a daemon call's
// DaemonClientError, and a failed request of the Kubernetes API client. All
// are total and carry the texts over unchanged.

#include "core/error/command_error.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::rpc {
class DaemonClientError;
}
namespace tidewharf::core::k8s::api {
class KubeError;
}

namespace tidewharf::core::error {

CommandError engine_error_into_command_error(const CoreApiError& e);
CommandError daemon_client_error_into_command_error(const rpc::DaemonClientError& e);
// KubeClientError with the client's text (an API server's error status: its
// message, reason and code).
CommandError k8s_client_error_into_command_error(const k8s::api::KubeError& e);

}  // namespace tidewharf::core::error
