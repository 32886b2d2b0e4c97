#pragma once

// The reading of a call's body that comes before any method code: the body
// must be declared as JSON and be one JSON value. A refusal of the request
// itself (its body, its query) is answered in plain text, as the HTTP
// layer's own rejections are, not as an error object: the request never
// reached a method that could have one.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::core::rpc {

struct HttpResponse;

class RequestRejection : public std::exception {
 public:
  RequestRejection(std::uint16_t status, std::string text) : status_(status), text_(std::move(text)) {}
  std::uint16_t status() const { return status_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // The plain-text answer.
  HttpResponse response() const;

 private:
  std::uint16_t status_;
  std::string text_;
};

// Whether a Content-Type value names application/json or a "+json" type
// (parameters allowed; names compared without regard to case). A value with
// a byte other than TAB or 0x20..0x7E names nothing.
bool declares_json(std::optional<std::string_view> content_type);

// The 413 of a body over the request limit, and the 400 of one that could
// not be read, with the reason.
RequestRejection body_buffer_failure(std::uint16_t status, std::string_view reason);

// The body as one JSON value (nesting at most 128 deep, nothing but
// whitespace after it). Throws RequestRejection: 415 "Expected request with
// `Content-Type: application/json`" when it is not declared as JSON, 400
// "Failed to parse the request body as JSON: <reason>" when it does not
// parse.
nlohmann::json extract_json_body(std::optional<std::string_view> content_type, std::string_view body);

// The same refusals without keeping the value: for readers that take the
// text itself.
void check_json_body(std::optional<std::string_view> content_type, std::string_view body);

// The 422 of a JSON body that is not of the route's record: the reader's
// reason, with the failing member's path and the place in the text.
RequestRejection body_shape_failure(const json::ReadError& failure);

// The body as the route's record, read by `read` straight from the text in
// one pass (a member given twice is refused, not taken at its last value):
// extract_json_body's refusals for a body not declared as JSON or not JSON
// at all, then 422 "Failed to deserialize the JSON body into the target
// type: <path>: <reason> at line L column C" when `read` throws
// json::ReadError.
template <class Read>
auto extract_json_text(std::optional<std::string_view> content_type, std::string_view body, Read read)
    -> decltype(read(body)) {
  check_json_body(content_type, body);
  try {
    return read(body);
  } catch (const json::ReadError& e) {
    throw body_shape_failure(e);
  }
}

// The same with the record's own text reader.
template <class T>
T extract_json_record(std::optional<std::string_view> content_type, std::string_view body) {
  return extract_json_text(content_type, body, [](std::string_view text) { return json::read_text<T>(text); });
}

}  // namespace tidewharf::core::rpc
