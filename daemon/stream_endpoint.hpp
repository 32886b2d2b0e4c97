#pragma once

// The one handler behind every streamed method's route: it checks the
// request in the method's order (host header, body, confirmation, host),
// starts the method's producer and answers 200 with an NDJSON body of its
// frames. A refusal before the start is an ordinary error answer; after
// it, failures travel as error frames.

#include <memory>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/context.hpp"
#include "core/rpc/router.hpp"
#include "daemon/context.hpp"

namespace tidewharf::daemon {

struct StreamRequest {
  DaemonContext daemon;
  std::shared_ptr<core::rpc::BackendExecutionContext> backend;
  std::string method;
  // "X-Tidewharf-Host" as read_host_header reads it.
  std::optional<std::string> host;
  nlohmann::json body;
  // Held by the answer's body while it is open.
  std::optional<core::backend_host::ActivityGuard> activity;
};

// A method that is not catalogued or not streamed is an empty 404. A
// streamed method whose producer this daemon lacks runs every check and
// then fails with Other "no stream producer for <method>". Refusals are
// thrown as RpcDispatchError.
boost::asio::awaitable<core::rpc::HttpResponse> serve_stream_endpoint(StreamRequest request);

}  // namespace tidewharf::daemon
