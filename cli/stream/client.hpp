#pragma once

// The one streamed call behind every streamed command: a POST to a ":stream"
// route of the daemon, answered by newline-delimited frames that arrive
// while the operation runs. Each line is handed to a frame step; the call
// succeeds when the body ends (with or without an end frame) and ends on
// the first error.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "cli/cli_error.hpp"
#include "cli/stream/frames.hpp"
#include "json/record.hpp"

namespace tidewharf::cli::stream {

// What a frame step answers; an error is thrown as a CliError. Stop ends
// the call with success before the body ends.
enum class StepAnswer { Continue, Stop };

struct StreamCall {
  std::optional<std::string> host;  // the "X-Tidewharf-Host" header; none sends no header
  std::string route;                // "/v1/....:stream"
  nlohmann::json params;
  bool confirm = false;
  // Print a failed reply's stream_error and a heartbeat time-out as an error
  // frame on standard output first (the JSON output of the command).
  bool closing_error_frame = false;
};

using LineStep = std::function<StepAnswer(std::string_view line)>;

// The call with every non-blank line (its line feed and one carriage
// return before it removed) given to the step. Every line, blank ones
// included, renews the heartbeat deadline.
boost::asio::awaitable<void> run_stream_lines(StreamCall call, LineStep step);

// The "error" member of an error envelope ({"error": text} or {"error":
// {code, message, ...}}) in a reply body, for the readers of failed replies.
struct ErrorEnvelope {
  enum class Kind { None, Text, Object };  // None: no JSON object with "error"
  Kind kind = Kind::None;
  std::string text;                     // Kind::Text
  std::optional<std::string> code;      // Kind::Object, when a string
  std::optional<std::string> message;   // Kind::Object, when a string
};
ErrorEnvelope read_error_envelope(const std::string& body_text);

// The stream_error {code, message} of a reply whose status is outside
// 200-299, from its body (decoded by the Content-Type's charset).
CliError read_stream_error_response(unsigned status, std::string_view content_type, std::string_view body);

// The call with each line decoded as a frame of P (json_error when a line
// is not one) and given to the step.
template <class P, class Params, class Step>
boost::asio::awaitable<void> run_stream_call(std::optional<std::string> host, std::string route, const Params& params,
                                             bool confirm, bool closing_error_frame, Step step) {
  StreamCall call{std::move(host), std::move(route), json::to_value(params), confirm, closing_error_frame};
  return run_stream_lines(std::move(call), [step = std::move(step)](std::string_view line) mutable {
    return step(deserialize_envelope<P>(line));
  });
}

template <class P>
using Consumer = std::function<std::optional<std::string>(const P&)>;

// The standard frame step. JSON output: every frame printed as its line,
// and an error frame then ends the stream with stream_error. Human output:
// a data frame's payload goes to the consumer and the line it gives is
// printed; an error frame ends the stream; the other kinds print nothing.
template <class P>
StepAnswer handle_stream_frame(const Envelope<P>& frame, bool json_output, const Consumer<P>& consumer) {
  if (json_output) print_stdout_line(encode_stream_frame(frame));
  if (const auto* error = frame.kind.error()) throw frame_error_to_cli(*error);
  if (json_output) return StepAnswer::Continue;
  if (const auto* item = frame.kind.item()) {
    if (auto line = consumer(*item)) print_stdout_line(*line);
  }
  return StepAnswer::Continue;
}

// The step of the commands that print every frame as JSON and read on past
// an error frame (events, container statistics). The first error frame is
// kept: once the body has ended, finish() ends the command with it as the
// already-reported stream_error, the frame being on standard output.
class EveryFrameStep {
 public:
  template <class P>
  StepAnswer operator()(const Envelope<P>& frame) {
    print_stdout_line(encode_stream_frame(frame));
    if (const auto* error = frame.kind.error(); error && !first_error_) first_error_ = *error;
    return StepAnswer::Continue;
  }
  void finish() const {
    if (first_error_) throw frame_error_to_cli(*first_error_, true);
  }

 private:
  std::optional<FrameError> first_error_;
};

// Runs the call with an EveryFrameStep and then finish().
template <class P, class Params>
boost::asio::awaitable<void> stream_every_frame(std::optional<std::string> host, std::string route,
                                                Params params) {
  EveryFrameStep step;
  // Named, not a temporary of the co_await: the step outlives the call.
  auto call = run_stream_call<P>(std::move(host), std::move(route), params, false, false,
                                 [&step](const Envelope<P>& frame) { return step(frame); });
  co_await std::move(call);
  step.finish();
}

}  // namespace tidewharf::cli::stream
