// Reading the front-end's terminal events, writing the output messages, and
// the commands' answers when no terminal is open.

#include "gui/commands/container/terminal_event.hpp"

#include <gtest/gtest.h>

#include "gui/commands/args.hpp"
#include "gui/commands/container/terminal.hpp"
#include "gui/commands/container/terminal_output.hpp"
#include "testing/async.hpp"
#include "testing/recording_app_handle.hpp"

#include <boost/asio/this_coro.hpp>

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;
using ::tidewharf::testing::run_async;

// Flattens either outcome into one string, so a table can hold the expected reading as plain text.
// Input bytes come back as characters, so [104,105] reads as "hi". An exception other than
// InvalidArgs is not caught here and fails the test.
std::string read_event(const json& event) {
  try {
    // The event is wrapped under the "event" key, as the command's arguments carry it. The command
    // name matters here because the refusal text repeats it.
    TerminalEvent e = read_terminal_event_arg(json{{"event", event}}, "handle_terminal_event");
    if (const auto* input = std::get_if<TerminalInputEvent>(&e.value)) {
      return "input " + input->id + " " + std::string(input->data.begin(), input->data.end());
    }
    // If the variant held neither form, std::get would throw std::bad_variant_access, which the
    // handler below does not catch.
    const auto& close = std::get<TerminalCloseEvent>(e.value);
    return "close " + close.id + " " + std::to_string(close.generation);
  } catch (const InvalidArgs& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(TerminalEvents, AcceptedForms) {
  struct Case {
    const char* name;
    json event;
    std::string read;
  };
  // Object members may come in either order and unknown ones are ignored. The pair's generation is
  // 2^64 - 1, the largest uint64 value, so a detour through a signed integer or a double would
  // change the printed number.
  const std::vector<Case> cases = {
      {"object", json::parse(R"({"event":"input","data":{"id":"c1","data":[104,105]}})"), "input c1 hi"},
      {"data first, unknown members", json::parse(R"({"x":1,"data":{"generation":3,"id":"c1","y":2},"event":"close"})"),
       "close c1 3"},
      {"pair", json::parse(R"(["close",{"id":"c1","generation":18446744073709551615}])"),
       "close c1 18446744073709551615"},
      {"empty input", json::parse(R"({"event":"input","data":{"id":"c1","data":[]}})"), "input c1 "},
  };
  for (const auto& c : cases) EXPECT_EQ(read_event(c.event), c.read) << c.name;
}

TEST(TerminalEvents, RefusedForms) {
  struct Case {
    const char* name;
    json event;
    // A fragment looked for anywhere in the refusal. The loop below checks the common prefix
    // separately.
    const char* complaint;
  };
  // 256 and -1 lie just outside a byte's range of 0 to 255. "Close" with a capital is refused
  // because event names are case-sensitive, and its complaint has to mention "input", one of the
  // known names.
  const std::vector<Case> cases = {
      {"byte 256", json::parse(R"({"event":"input","data":{"id":"c","data":[256]}})"), "expected u8"},
      {"byte -1", json::parse(R"({"event":"input","data":{"id":"c","data":[-1]}})"), "expected u8"},
      {"data as text", json::parse(R"({"event":"input","data":{"id":"c","data":"hi"}})"), "expected a sequence"},
      {"no data", json::parse(R"({"event":"close"})"), "data"},
      {"body as array", json::parse(R"({"event":"close","data":["c",1]})"),
       "invalid type: sequence, expected struct variant TerminalEvent::Close"},
      {"pair with array body", json::parse(R"(["close",["c",1]])"),
       "invalid type: sequence, expected struct variant TerminalEvent::Close"},
      {"input body as text", json::parse(R"({"event":"input","data":"hi"})"),
       "invalid type: string \"hi\", expected struct variant TerminalEvent::Input"},
      {"negative generation", json::parse(R"({"event":"close","data":{"id":"c","generation":-1}})"), "expected u64"},
      {"fraction", json::parse(R"({"event":"close","data":{"id":"c","generation":1.5}})"), "expected u64"},
      {"unknown name", json::parse(R"({"event":"Close","data":{"id":"c","generation":1}})"), "input"},
      {"neither object nor array", json("close"), "adjacently tagged enum TerminalEvent"},
  };
  for (const auto& c : cases) {
    const std::string read = read_event(c.event);
    // rfind with position 0 can match only at index 0, so a result of 0 means "starts with",
    // without searching the rest of the text.
    EXPECT_EQ(read.rfind("refused: invalid args `event` for command `handle_terminal_event`", 0), 0u)
        << c.name << ": " << read;
    EXPECT_NE(read.find(c.complaint), std::string::npos) << c.name << ": " << read;
  }
  // Here both the name and the missing data are wrong. The test asks just for a refusal and leaves
  // open which of the two is reported.
  EXPECT_EQ(read_event(json::parse(R"({"event":"Close"})")).find("refused"), 0u);
}

TEST(TerminalEvents, PodTerminalEventsReadTheSameWay) {
  // The members are out of order and the two sizes differ, so a reader that went by position or
  // swapped rows and cols would be caught.
  const auto resize = json::parse(R"(["resize",{"rows":24,"sessionId":"p","cols":80}])");
  // Reads the value directly instead of through the argument reader, so a failure here would not
  // carry the "invalid args" prefix.
  auto e = tidewharf::json::read_value<K8sTerminalEvent>(resize);
  const auto& r = std::get<K8sTerminalResizeEvent>(e.value);
  EXPECT_EQ(r.session_id, "p");
  EXPECT_EQ(r.cols, 80);
  EXPECT_EQ(r.rows, 24);
}

// Each wrong shape names what was expected, exactly.
TEST(TerminalEvents, PodTerminalEventShapeTexts) {
  // The first member is JSON text that the loop parses, so the quotes inside R"("input")" make it
  // a JSON string. 65536 is one more than a u16 can hold.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {R"("input")", "invalid type: string \"input\", expected adjacently tagged enum K8sTerminalEvent"},
      {R"(7)", "invalid type: integer `7`, expected adjacently tagged enum K8sTerminalEvent"},
      {R"({"event":"input","data":"hi"})",
       "invalid type: string \"hi\", expected struct variant K8sTerminalEvent::Input"},
      {R"({"event":"input","data":["p",[104]]})",
       "invalid type: sequence, expected struct variant K8sTerminalEvent::Input"},
      {R"(["resize",[80,24]])", "invalid type: sequence, expected struct variant K8sTerminalEvent::Resize"},
      {R"({"event":"resize","data":null})", "invalid type: null, expected struct variant K8sTerminalEvent::Resize"},
      {R"({"event":"close","data":"p"})", "invalid type: string \"p\", expected struct variant K8sTerminalEvent::Close"},
      {R"({"event":"resize","data":{"sessionId":"p","cols":65536,"rows":1}})",
       "invalid value: integer `65536`, expected u16"},
      {R"({"event":"input","data":{"sessionId":"p","data":"hi"}})", "expected a sequence"},
  };
  for (const auto& [event, complaint] : cases) {
    try {
      read_k8s_terminal_event_arg(json{{"event", json::parse(event)}}, "k8s_handle_terminal_event");
      // Reached when the read returned instead of throwing. ADD_FAILURE does not leave the test,
      // so the remaining cases still run.
      ADD_FAILURE() << "read " << event;
    } catch (const InvalidArgs& err) {
      const std::string text = err.what();
      EXPECT_EQ(text.rfind("invalid args `event` for command `k8s_handle_terminal_event`: ", 0), 0u) << text;
      EXPECT_NE(text.find(complaint), std::string::npos) << event << ": " << text;
    }
  }
}

// Whole strings are compared, so member order and the absence of spaces are part of what is
// checked.
TEST(TerminalEvents, OutputMessagesAreCompactWithEventFirst) {
  EXPECT_EQ(terminal_data_message(1, std::string("hi\r\n")), R"({"event":"data","generation":1,"data":[104,105,13,10]})");
  // The explicit length of 3 is needed because the first byte is NUL: built from the bare literal,
  // the string would be empty. The byte 0xff has to come out as 255, not as -1.
  EXPECT_EQ(terminal_data_message(7, std::string("\x00\xff\x09", 3)), R"({"event":"data","generation":7,"data":[0,255,9]})");
  EXPECT_EQ(terminal_data_message(2, ""), R"({"event":"data","generation":2,"data":[]})");
  EXPECT_EQ(terminal_end_message(3), R"({"event":"end","generation":3})");
  EXPECT_EQ(terminal_error_message(3, "broken \"pipe\""), R"({"event":"error","generation":3,"message":"broken \"pipe\""})");
}

// An exec output that plays a script: chunks, then its end or a failure.
class ScriptedExecOutput final : public core::terminal::ExecConnection {
 public:
  ScriptedExecOutput(std::vector<std::string> chunks, bool fails) : chunks_(std::move(chunks)), fails_(fails) {}
  boost::asio::awaitable<std::optional<core::container::LogOutput>> next_output() override {
    // Chunks are handed out before fails_ is looked at, so a failing script still delivers its
    // output first. That is why the "read fails" case below expects a data message ahead of the
    // error.
    if (next_ < chunks_.size()) co_return core::container::LogOutput{.bytes = chunks_[next_++]};
    if (fails_) throw std::runtime_error("attach connection broke");
    co_return std::nullopt;
  }
  // The output task does not write, so the two input overrides just complete.
  boost::asio::awaitable<void> write_input(std::string_view) override { co_return; }
  boost::asio::awaitable<void> flush_input() override { co_return; }

 private:
  std::vector<std::string> chunks_;
  bool fails_;
  std::size_t next_ = 0;
};

TEST(TerminalEvents, OutputTaskEndsOnceWithEndOrError) {
  struct Case {
    const char* name;
    bool fails;
    bool refuse;
    std::vector<std::string> messages;
  };
  // The three cases cover an output that ends, a read that throws and a channel that refuses. In
  // the last the first chunk is already undeliverable, so no closing message is expected either.
  const std::vector<Case> cases = {
      {"output ends", false, false,
       {R"({"event":"data","generation":4,"data":[104,105]})", R"({"event":"end","generation":4})"}},
      {"read fails", true, false,
       {R"({"event":"data","generation":4,"data":[104,105]})",
        R"({"event":"error","generation":4,"message":"attach connection broke"})"}},
      {"channel gone", false, true, {}},
  };
  for (const auto& c : cases) {
    auto channel = std::make_shared<::tidewharf::testing::RecordingChannel>();
    if (c.refuse) channel->refuse();
    // The closure is a temporary that lives until the end of this full expression, so its
    // by-reference captures stay usable while run_async drives the coroutine.
    run_async([&]() -> boost::asio::awaitable<void> {
      auto executor = co_await boost::asio::this_coro::executor;
      // Both signals are kept whole in locals although neither is fired. A dropped sender also
      // completes its receiver, and that would end the task before the script has played out.
      auto close = core::streaming::make_cancel_signal(executor);
      auto cancel = core::streaming::make_cancel_signal(executor);
      co_await terminal_output_task(std::make_shared<ScriptedExecOutput>(std::vector<std::string>{"hi"}, c.fails),
                                    close.receiver, cancel.receiver, 4, channel);
    }());
    EXPECT_EQ(channel->messages(), c.messages) << c.name;
  }
}

TEST(TerminalEvents, CommandsWithoutAnOpenTerminal) {
  state::AppState state = state::new_app_state();
  // No terminal: input and close are dropped, a resize asks nothing of the
  // engine (there is none here) and answers null.
  EXPECT_EQ(run_async(handle_terminal_event(state, json::parse(R"({"event":{"event":"input","data":{"id":"c","data":[1]}}})"))),
            nullptr);
  EXPECT_EQ(run_async(handle_terminal_event(state, json::parse(R"({"event":["close",{"id":"c","generation":1}]})"))),
            nullptr);
  // Zero height and width are accepted as sizes; the loop below covers values that do not fit.
  EXPECT_EQ(run_async(resize_terminal(state, json{{"containerId", "c"}, {"height", 0}, {"width", 0}})), nullptr);
  // One value above the 16-bit range, one below it and one that is not whole.
  for (const json& height : {json(65536), json(-1), json(24.5)}) {
    EXPECT_THROW(run_async(resize_terminal(state, json{{"containerId", "c"}, {"height", height}, {"width", 80}})),
                 InvalidArgs)
        << height;
  }
  // The containerId is absent, so the open is refused on its arguments.
  EXPECT_THROW(run_async(open_terminal(state, json{{"shell", "sh"}}, nullptr)), InvalidArgs);
  std::lock_guard lock(state.terminal_registry->mutex);
  // A refused argument must not use up a generation, unlike an open that fails at the engine.
  EXPECT_EQ(state.terminal_registry->value.last_generation, 0u);
}

}  // namespace
}  // namespace tidewharf::gui::commands
