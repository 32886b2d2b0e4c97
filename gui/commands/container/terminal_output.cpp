/*
 * Forwards the output of a terminal session to the front-end as JSON text built by hand. The task
 * loops over one read at a time, raced against two stop signals, and sends each chunk before
 * reading the next, which keeps the output in order. The message builders share helpers that leave
 * the JSON object open or close it, so a head and its matching tail have to be used together.
 */
#include "gui/commands/container/terminal_output.hpp"

#include <array>
#include <optional>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/async/join_all.hpp"
#include "json/writer.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::commands {

namespace asio = boost::asio;

namespace {

struct ByteDigits {
  std::array<char, 3> text;
  std::uint8_t size;
};

// Digits are left-aligned and size says how many count: 204 gives '2', '0', '4' and size 3, while
// 7 gives '7' and size 1.
constexpr std::array<ByteDigits, 256> kByteDigits = [] {
  std::array<ByteDigits, 256> table{};
  for (int b = 0; b < 256; ++b) {
    ByteDigits& d = table[b];
    if (b >= 100) {
      d = {{char('0' + b / 100), char('0' + b / 10 % 10), char('0' + b % 10)}, 3};
    } else if (b >= 10) {
      d = {{char('0' + b / 10), char('0' + b % 10), 0}, 2};
    } else {
      d = {{char('0' + b), 0, 0}, 1};
    }
  }
  return table;
}();

void append_message_head(std::string& out, std::string_view event, std::uint64_t generation) {
  out += R"({"event":")";
  out += event;
  out += R"(","generation":)";
  json::append_integer(out, generation);
}

}  // namespace

void append_byte_array_close(std::string& out, std::string_view bytes) {
  // Written in place: at most three digits and a comma per byte.
  const std::size_t head = out.size();
  // The worst case is "255," for each byte plus "]}". For "hi" this makes room for 10 characters,
  // of which "104,105]}" fills 9, and the last resize trims the rest.
  out.resize(head + bytes.size() * 4 + 2);
  char* p = out.data() + head;
  for (unsigned char b : bytes) {
    const ByteDigits& d = kByteDigits[b];
    // Three characters are copied whatever the length, which avoids a branch. The pointer moves on
    // by size alone, so the next write covers the spare ones.
    p[0] = d.text[0];
    p[1] = d.text[1];
    p[2] = d.text[2];
    p += d.size;
    *p++ = ',';
  }
  // Steps back over the last comma. Empty input wrote none, and stepping back would overwrite the
  // caller's "[".
  if (!bytes.empty()) --p;
  *p++ = ']';
  *p++ = '}';
  out.resize(static_cast<std::size_t>(p - out.data()));
}

std::string terminal_data_message(std::uint64_t generation, std::string_view bytes) {
  std::string out;
  append_message_head(out, "data", generation);
  out += R"(,"data":[)";
  append_byte_array_close(out, bytes);
  return out;
}

std::string k8s_terminal_output_message(std::string_view bytes) {
  std::string out = R"({"data":[)";
  append_byte_array_close(out, bytes);
  return out;
}

std::string terminal_end_message(std::uint64_t generation) {
  std::string out;
  append_message_head(out, "end", generation);
  out += '}';
  return out;
}

std::string terminal_error_message(std::uint64_t generation, std::string_view message) {
  std::string out;
  append_message_head(out, "error", generation);
  out += R"(,"message":)";
  json::append_string(out, message);
  out += '}';
  return out;
}

asio::awaitable<void> terminal_output_task(std::shared_ptr<core::terminal::ExecConnection> output,
                                           core::streaming::CancelReceiver close,
                                           core::streaming::CancelReceiver cancel, std::uint64_t generation,
                                           std::shared_ptr<shell::FrontendChannel> channel) {
  using namespace asio::experimental::awaitable_operators;
  while (true) {
    // A failed read is caught into its outcome: the race waits for the first
    // operation that succeeds, and would otherwise take it for the end.
    auto next = co_await (core::async::capture_outcome(output->next_output()) || close.wait() || cancel.wait());
    auto* read = std::get_if<0>(&next);
    std::optional<std::string> failure;
    std::optional<core::container::LogOutput>* chunk = nullptr;
    if (read) {
      try {
        chunk = &read->get();
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
    if (failure) {
      channel->send(terminal_error_message(generation, *failure));
      co_return;
    }
    // A null chunk means a signal won the race, an empty optional that the output is over. A chunk
    // of zero bytes is neither and goes out as data.
    if (!chunk || !*chunk) {
      channel->send(terminal_end_message(generation));
      co_return;
    }
    if (!channel->send(terminal_data_message(generation, (*chunk)->bytes))) {
      platform::module_logger("tidewharf_lib::commands::terminal")->warn("Failed to send output to channel");
      co_return;
    }
  }
}

}  // namespace tidewharf::gui::commands
