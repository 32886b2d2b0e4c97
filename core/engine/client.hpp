#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/endpoint.hpp"

namespace tidewharf::core::engine {

// One HTTP request to the engine. `target` is the path and query below the
// version prefix ("/containers/json?all=true"), built with `Target` so every
// value taken from input is encoded.
struct EngineRequest {
  std::string method = "GET";
  std::string target;
  std::optional<std::string> body;           // sent as is
  // A file sent as the body instead, read piece by piece while it is sent,
  // so a large body is never held in memory. Its length, taken when the
  // request is sent, is the announced Content-Length.
  std::optional<std::filesystem::path> body_file;
  // A body of unknown length instead (a pipe), sent chunked as it comes:
  // each call gives the next piece, none at the end. What it throws ends
  // the exchange with that exception. Never sent twice.
  std::function<boost::asio::awaitable<std::optional<std::string>>()> body_pieces;
  std::string content_type = "application/json";
  std::map<std::string, std::string> headers;  // extra request headers
  bool versioned = true;                     // false for "/_ping"
};

struct EngineResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

struct EngineClientOptions {
  // Budget of one whole exchange; a stream's body is not limited by it.
  std::chrono::milliseconds timeout = std::chrono::seconds(120);
  // The highest API version spoken; lowered to the engine's own on first use.
  std::string pinned_version;  // empty: the built-in pin
};

// A Docker Engine API client. Cheap to copy: copies share the endpoint, the
// negotiated version and the kept connections. An exchange whose answer the
// engine ends cleanly leaves its connection open for the next exchange of
// any copy (a few, for a short while); concurrent calls each take a
// connection of their own, so one client serves calls from any thread and
// any executor. Streams and switched connections always have a connection
// of their own and never keep it.
class EngineClient {
 public:
  explicit EngineClient(EngineEndpoint endpoint, EngineClientOptions options = {});

  const EngineEndpoint& endpoint() const;

  // A copy whose exchanges have the given budget instead (a short check on
  // the same engine); it shares everything else, kept connections included.
  EngineClient with_timeout(std::chrono::milliseconds timeout) const;

  // The API version in use ("1.41"), asking the engine's /_ping the first time.
  boost::asio::awaitable<std::string> api_version();

  // One exchange, whatever the status; throws EngineError only when the
  // engine could not be asked or did not answer. Every sending call throws
  // std::system_error, with the system's error, when a `body_file` cannot
  // be opened or read (nothing of it is then retried), and what
  // `body_pieces` throws.
  boost::asio::awaitable<EngineResponse> exchange(EngineRequest request);

  // An exchange whose error statuses (>= 400) throw EngineError::api with the
  // engine's message; the body of a success is parsed as JSON (an empty body
  // gives null).
  boost::asio::awaitable<nlohmann::json> call_json(EngineRequest request);
  boost::asio::awaitable<nlohmann::json> get_json(std::string target);

  // Sends the request and hands each piece of the response body to `on_data`
  // as it arrives, until the engine ends the body. An error status throws
  // EngineError::api before any data is handed over. Cancel the awaiting
  // coroutine (or close the engine) to stop an endless stream.
  boost::asio::awaitable<unsigned> stream(EngineRequest request,
                                          std::function<void(std::string_view)> on_data);

  // Sends the request and returns once the response head has arrived, with
  // the body left to be pulled piece by piece, so a consumer reads the next
  // piece only when it is ready for it. An error status throws
  // EngineError::api (its body read for the message). The exchange's time
  // budget ends with the head.
  boost::asio::awaitable<class EngineBodyReader> open_stream(EngineRequest request);

  // Sends a request that asks the engine to switch protocols (an attach)
  // and, once it has (101, or the 200 of an engine that switches without
  // saying so), hands the connection over raw both ways (raw_stream.hpp).
  // An error status throws EngineError::api with the engine's message.
  boost::asio::awaitable<class EngineRawStream> open_raw(EngineRequest request);

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::chrono::milliseconds timeout_;
};

// The body of a response opened by EngineClient::open_stream. Move-only;
// destroying it closes the connection.
class EngineBodyReader {
 public:
  struct Connection;
  explicit EngineBodyReader(std::unique_ptr<Connection> connection);
  EngineBodyReader(EngineBodyReader&&) noexcept;
  EngineBodyReader& operator=(EngineBodyReader&&) noexcept;
  ~EngineBodyReader();

  unsigned status() const;
  // The next piece of the body, or nullopt once the engine has ended it.
  // Throws EngineError when the connection breaks.
  boost::asio::awaitable<std::optional<std::string>> next();

 private:
  std::unique_ptr<Connection> connection_;
};

// The engine's error text for an error response: its JSON "message" member,
// else the body itself, else the status reason.
std::string engine_error_message(unsigned status, std::string_view body);

}  // namespace tidewharf::core::engine
