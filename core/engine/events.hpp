#pragma once

// The engine's event stream (GET /events) as the system's own records.

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/client.hpp"
#include "core/engine/json_stream.hpp"
#include "ipc_types/system.hpp"
#include "json/record.hpp"
#include "json/record_instances.hpp"

namespace tidewharf::core::engine {

// The stream's items are the RPC records of monitor_events.
using DockerEventActor = ipc::DockerEventActor;
using DockerEvent = ipc::DockerEvent;

// One message of the engine's stream, under the engine's member names; a
// member the engine did not send is left out when it is written back.
struct EngineEventActor {
  std::optional<std::string> id;
  std::optional<std::map<std::string, std::string>> attributes;
};
struct EngineEventMessage {
  std::optional<std::string> type;
  std::optional<std::string> action;
  std::optional<EngineEventActor> actor;
  std::optional<std::string> scope;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> time_nano;
};

struct EventOptions {
  std::optional<std::string> since;
  std::optional<std::string> until;
  std::map<std::string, std::vector<std::string>> filters;
};

// Maps one engine message. A missing or unrepresentable time gives the
// current time; the engine's empty type or scope reads "empty".
DockerEvent to_docker_event(const EngineEventMessage& message);

// Whole seconds since the Unix epoch as "1970-01-01T00:00:00+00:00"; none
// outside the years 0000 to 9999.
std::optional<std::string> rfc3339_from_unix_seconds(std::int64_t seconds);

// The events of one subscription, pulled one at a time: the engine's next
// message is read only when the consumer asks for the next event. Nothing is
// sent until the first next(); destroying the stream closes the request.
class EngineEventStream {
 public:
  EngineEventStream(EngineClient client, EventOptions options);

  // The next event; nullopt once the engine has ended the stream. A failure
  // (connection, error status, a message that is not an event) is thrown as
  // CoreApiError (Docker) once, after which the stream is over.
  boost::asio::awaitable<std::optional<DockerEvent>> next();
  // The same, as the engine wrote it (the alert rules read its members
  // unmapped).
  boost::asio::awaitable<std::optional<EngineEventMessage>> next_message();

 private:
  EngineClient client_;
  EventOptions options_;
  std::unique_ptr<EngineBodyReader> reader_;
  JsonStreamSplitter splitter_;
  std::deque<std::string> pending_;
  bool over_ = false;
};

EngineEventStream engine_events_stream(EngineClient client, EventOptions options);

}  // namespace tidewharf::core::engine

namespace tidewharf::json {

namespace core_engine = core::engine;

template <>
inline constexpr auto record<core_engine::EngineEventActor> = record_def<core_engine::EngineEventActor>(
    "EventActor", field("ID", &core_engine::EngineEventActor::id).skip_if_empty(),
    field("Attributes", &core_engine::EngineEventActor::attributes).skip_if_empty());

template <>
inline constexpr auto record<core_engine::EngineEventMessage> = record_def<core_engine::EngineEventMessage>(
    "EventMessage", field("Type", &core_engine::EngineEventMessage::type).skip_if_empty(),
    field("Action", &core_engine::EngineEventMessage::action).skip_if_empty(),
    field("Actor", &core_engine::EngineEventMessage::actor).skip_if_empty(),
    field("scope", &core_engine::EngineEventMessage::scope).skip_if_empty(),
    field("time", &core_engine::EngineEventMessage::time).skip_if_empty(),
    field("timeNano", &core_engine::EngineEventMessage::time_nano).skip_if_empty());

// Compiled once, in events.cpp.
#define TIDEWHARF_CORE_ENGINE_EVENTS_RECORDS(X) \
  X(core_engine::EngineEventActor) \
  X(core_engine::EngineEventMessage)
TIDEWHARF_CORE_ENGINE_EVENTS_RECORDS(TIDEWHARF_EXTERN_RECORD)

}  // namespace tidewharf::json
