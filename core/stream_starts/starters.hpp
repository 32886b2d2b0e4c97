#pragma once

// The starts of the streamed image, container and engine-event methods, as
// both local servers run them: each hands its producer to the streaming
// runner and returns the run's events at once. `stop` is the stream's close
// signal: the answer's body fires it when it ends or its client goes.

#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>

#include "core/engine/client.hpp"
#include "core/error/core_api_error.hpp"
#include "core/image/pull_tasks.hpp"
#include "core/streaming/cancel_signal.hpp"
#include "core/streaming/runner.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/system.hpp"

namespace tidewharf::core::stream_starts {

template <class T>
using Events = streaming::StreamEvents<T, error::CoreApiError>;

// Registers the pull under its task id (an earlier pull under that id is
// cancelled) and pulls the image at its tag, "latest" when neither the
// reference nor the options name one. When the close signal fires the
// pull's own registration is cancelled; a signal dropped unfired leaves the
// pull to its own end.
Events<ipc::PullImageProgress> start_pull_image_stream(const boost::asio::any_io_executor& executor,
                                                       engine::EngineClient engine, ipc::PullImageParams params,
                                                       std::shared_ptr<image::PullTaskRegistry> registry,
                                                       streaming::CancelReceiver stop);

Events<ipc::PushImageProgress> start_push_image_stream(const boost::asio::any_io_executor& executor,
                                                       engine::EngineClient engine, ipc::PushImageParams params,
                                                       streaming::CancelReceiver stop);

Events<ipc::BuildImageProgress> start_build_image_stream(const boost::asio::any_io_executor& executor,
                                                         engine::EngineClient engine, ipc::BuildImageParams params,
                                                         streaming::CancelReceiver stop);

// Throws CoreApiError InvalidParam "since: ..." for a since that is not an
// RFC 3339 time; nothing is started then.
Events<ipc::LogLine> start_follow_logs_stream(const boost::asio::any_io_executor& executor,
                                              engine::EngineClient engine, const ipc::FollowLogsParams& params,
                                              streaming::CancelReceiver stop);

Events<ipc::StatsSnapshot> start_follow_stats_stream(const boost::asio::any_io_executor& executor,
                                                     engine::EngineClient engine, std::string container_id,
                                                     streaming::CancelReceiver stop);

// The engine's events from `since` to `until` under the filters (none when
// absent); the engine is asked only once the runner polls the producer.
Events<ipc::DockerEvent> start_engine_events_stream(const boost::asio::any_io_executor& executor,
                                                    engine::EngineClient engine, ipc::EventsStreamParams params,
                                                    streaming::CancelReceiver stop);

}  // namespace tidewharf::core::stream_starts
