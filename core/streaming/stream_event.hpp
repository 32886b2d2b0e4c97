#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>
#include <variant>

#include "core/error/core_api_error.hpp"

namespace tidewharf::core::streaming {

// One element a producer yields: an item, or the error that ends the run.
template <class T, class E>
class StreamResult {
 public:
  using item_type = T;
  using error_type = E;

  static StreamResult ok(T item) { return StreamResult(std::in_place_index<0>, std::move(item)); }
  static StreamResult fail(E error) { return StreamResult(std::in_place_index<1>, std::move(error)); }

  bool has_item() const { return value_.index() == 0; }
  T& item() { return std::get<0>(value_); }
  E& error() { return std::get<1>(value_); }

 private:
  template <std::size_t I, class V>
  StreamResult(std::in_place_index_t<I> i, V&& v) : value_(i, std::forward<V>(v)) {}
  std::variant<T, E> value_;
};

// The kinds of event, in the order of the frame kinds they become.
enum class StreamEventKind { Data, Heartbeat, Dropped, End, Error };

// What the event stream of a run yields to its reader.
template <class T, class E>
class StreamEvent {
 public:
  static StreamEvent data(T item) { return StreamEvent(std::in_place_index<0>, std::move(item)); }
  static StreamEvent heartbeat() { return StreamEvent(std::in_place_index<1>, std::monostate{}); }
  // `count` messages were discarded since the previous Dropped event.
  static StreamEvent dropped(std::uint64_t count) { return StreamEvent(std::in_place_index<2>, count); }
  static StreamEvent end() { return StreamEvent(std::in_place_index<3>, std::monostate{}); }
  static StreamEvent error(E error) { return StreamEvent(std::in_place_index<4>, std::move(error)); }

  StreamEventKind kind() const { return static_cast<StreamEventKind>(value_.index()); }
  bool terminal() const { return kind() == StreamEventKind::End || kind() == StreamEventKind::Error; }
  T& item() { return std::get<0>(value_); }
  const T& item() const { return std::get<0>(value_); }
  std::uint64_t dropped_count() const { return std::get<2>(value_); }
  E& error() { return std::get<4>(value_); }
  const E& error() const { return std::get<4>(value_); }

 private:
  template <std::size_t I, class V>
  StreamEvent(std::in_place_index_t<I> i, V&& v) : value_(i, std::forward<V>(v)) {}
  std::variant<T, std::monostate, std::uint64_t, std::monostate, E> value_;
};

// How a run turns an exception thrown by its producer into the run's error
// type, so that such a run still ends with an Error event. Specialise for
// further error types.
template <class E>
struct ProducerFailure;

template <>
struct ProducerFailure<std::string> {
  // The exception's text.
  static std::string from(std::exception_ptr failure);
};

template <>
struct ProducerFailure<error::CoreApiError> {
  // A CoreApiError or an engine error as it is; any other exception as
  // `Other` with its text.
  static error::CoreApiError from(std::exception_ptr failure);
};

}  // namespace tidewharf::core::streaming
