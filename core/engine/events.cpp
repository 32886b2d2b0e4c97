#include "core/engine/events.hpp"

#include <cctype>
#include <chrono>
#include <cstdio>

#include "core/db/timestamp.hpp"
#include "core/engine/engine_call.hpp"
#include "core/engine/engine_error.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::engine {
namespace {

std::string lower_or_empty(const std::string& text) {
  if (text.empty()) return "empty";
  std::string out = text;
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::optional<std::string> rfc3339_from_unix_seconds(std::int64_t seconds) {
  // Years 0000 to 9999: -62167219200 .. 253402300799.
  if (seconds < -62167219200LL || seconds > 253402300799LL) return std::nullopt;
  using namespace std::chrono;
  sys_seconds t{std::chrono::seconds(seconds)};
  auto day = floor<days>(t);
  year_month_day ymd{day};
  hh_mm_ss hms{t - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d+00:00", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()));
  return std::string(text);
}

DockerEvent to_docker_event(const EngineEventMessage& message) {
  DockerEvent out;
  std::optional<std::string> when;
  if (message.time) when = rfc3339_from_unix_seconds(*message.time);
  out.timestamp = when ? *when : db::format_rfc3339_utc(std::chrono::system_clock::now());
  if (message.type) out.type = lower_or_empty(*message.type);
  out.action = message.action.value_or("");
  if (message.actor) {
    out.actor.id = message.actor->id.value_or("");
    if (message.actor->attributes) out.actor.attributes = *message.actor->attributes;
  }
  if (message.scope) out.scope = lower_or_empty(*message.scope);
  return out;
}

EngineEventStream::EngineEventStream(EngineClient client, EventOptions options)
    : client_(std::move(client)), options_(std::move(options)) {}

boost::asio::awaitable<std::optional<DockerEvent>> EngineEventStream::next() {
  auto pending = next_message();
  auto message = co_await std::move(pending);
  if (!message) co_return std::nullopt;
  co_return to_docker_event(*message);
}

boost::asio::awaitable<std::optional<EngineEventMessage>> EngineEventStream::next_message() {
  if (over_) co_return std::nullopt;
  try {
    if (!reader_) {
      Target target("/events");
      if (options_.since) target.query("since", *options_.since);
      if (options_.until) target.query("until", *options_.until);
      target.query("filters", filters_text(options_.filters));
      EngineRequest request{.method = "GET", .target = target.str()};
      auto reader = co_await client_.open_stream(std::move(request));
      reader_ = std::make_unique<EngineBodyReader>(std::move(reader));
    }
    while (pending_.empty()) {
      auto piece = co_await reader_->next();
      if (!piece) {
        over_ = true;
        if (splitter_.pending()) {
          throw EngineError::transport(client_.endpoint().to_string(), "the event stream ended inside a message");
        }
        co_return std::nullopt;
      }
      for (auto& doc : splitter_.feed(*piece)) pending_.push_back(std::move(doc));
    }
    std::string doc = std::move(pending_.front());
    pending_.pop_front();
    EngineEventMessage message;
    try {
      message = json::read_value<EngineEventMessage>(json::parse(doc));
    } catch (const json::Error& e) {
      throw reply_mismatch(client_, e);
    }
    co_return message;
  } catch (const EngineError& e) {
    over_ = true;
    reader_.reset();
    throw error::CoreApiError(e);
  } catch (const error::CoreApiError&) {
    over_ = true;
    reader_.reset();
    throw;
  }
}

EngineEventStream engine_events_stream(EngineClient client, EventOptions options) {
  return EngineEventStream(std::move(client), std::move(options));
}

}  // namespace tidewharf::core::engine

namespace tidewharf::json {

TIDEWHARF_CORE_ENGINE_EVENTS_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)

}  // namespace tidewharf::json
