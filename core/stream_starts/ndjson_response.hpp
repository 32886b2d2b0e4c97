#pragma once

// The 200 of a streamed method: an NDJSON body of the run's frames, which
// owns the events, the sending end of the close signal and the caller's
// activity (so an open stream keeps the daemon awake).

#include <memory>
#include <optional>
#include <utility>

#include "core/backend_host/lifecycle.hpp"
#include "core/rpc/router.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/ndjson_pump.hpp"

namespace tidewharf::core::stream_starts {

template <class Events>
rpc::HttpResponse ndjson_stream_response(Events events, streaming::CancelSender stop,
                                         std::optional<backend_host::ActivityGuard> activity = std::nullopt) {
  auto pump = std::make_shared<streaming::NdjsonPump<Events>>(std::move(events), std::move(stop), std::move(activity));
  rpc::HttpResponse response{.status = 200};
  response.headers = {
      {"content-type", "application/x-ndjson"}, {"cache-control", "no-store"}, {"x-accel-buffering", "no"}};
  response.stream = [pump] { return pump->next(); };
  return response;
}

}  // namespace tidewharf::core::stream_starts
