#pragma once

// Credentials from an exec plugin: the command of the kubeconfig run with
// its arguments (never through a shell), its ExecCredential read from
// standard output. What the plugin prints is never logged or quoted in an
// error: it is a credential.

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/k8s/api/kubeconfig.hpp"
#include "core/k8s/time.hpp"

namespace tidewharf::core::k8s::api {

struct ExecCredential {
  std::string token;
  std::optional<Instant> expires;  // none: kept for the client's life

  bool expired() const;
};

// Reads the plugin's output; throws KubeError (Auth) naming what is wrong
// with it, never its content.
ExecCredential read_exec_credential(std::string_view output, std::string_view api_version);

// Runs the plugin (60 s at most) and reads what it printed; throws KubeError
// (Auth) when it cannot run, fails or prints no usable credential.
boost::asio::awaitable<ExecCredential> run_exec_plugin(const ExecConfig& exec);

}  // namespace tidewharf::core::k8s::api
