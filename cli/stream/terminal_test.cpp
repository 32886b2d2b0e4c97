// The terminal's pieces that need no connection: the session URL, the
// messages both ways, and the reports of a refused connection.
#include "cli/stream/terminal.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/form_encoding.hpp"

namespace tidewharf::cli::stream {
namespace {

std::string failure_text(auto&& f) {
  try {
    f();
  } catch (const CliError& e) {
    return e.code() + ": " + e.message();
  }
  return "no error";
}

TEST(TerminalUrl, EncodesTheQueryAsAForm) {
  EXPECT_EQ(terminal_session_url(4242, "web", "/bin/sh", std::nullopt, 80, 24),
            "ws://127.0.0.1:4242/v1/container/terminal:session?containerId=web&shell=%2Fbin%2Fsh&cols=80&rows=24");
  EXPECT_EQ(terminal_session_url(1, "a b", "sh", std::string("dev ops"), 65535, 0),
            "ws://127.0.0.1:1/v1/container/terminal:session?containerId=a+b&shell=sh&cols=65535&rows=0&user=dev+ops");
  // An empty user is still a user.
  EXPECT_EQ(terminal_session_url(1, "c", "sh", std::string(), 1, 2),
            "ws://127.0.0.1:1/v1/container/terminal:session?containerId=c&shell=sh&cols=1&rows=2&user=");
  // Unlike a path segment: "*" and "." stay, "~" and every other byte are
  // escaped, bytes above 0x7F one by one.
  EXPECT_EQ(platform::form_urlencode("Az09*-._~+&=%/\xC3\xA9"), "Az09*-._%7E%2B%26%3D%25%2F%C3%A9");
}

TEST(TerminalMessages, ClientMessagesPutTheTagFirst) {
  EXPECT_EQ(encode_terminal_message(terminal_input_message("ls\r")), R"({"type":"input","data":"bHMN"})");
  EXPECT_EQ(encode_terminal_message(terminal_input_message(std::string("\0\xFF", 2))),
            R"({"type":"input","data":"AP8="})");
  EXPECT_EQ(encode_terminal_message(terminal_resize_message(120, 40)), R"({"type":"resize","cols":120,"rows":40})");
}

TEST(TerminalMessages, ReadsServerMessages) {
  auto read = [](const std::string& text) -> std::string {
    try {
      const auto m = decode_terminal_message(text);
      switch (m.value.index()) {
        case 0: return "stdout " + std::get<0>(m.value).data;
        case 1: return "stderr " + std::get<1>(m.value).data;
        case 2: return "exit " + std::to_string(std::get<2>(m.value).code);
        default: {
          const auto& f = std::get<3>(m.value);
          return "error " + f.code + " " + f.message + (f.details ? " " + f.details->dump() : "");
        }
      }
    } catch (const CliError& e) {
      return e.code() + ": " + e.message();
    }
  };
  const std::pair<std::string, std::string> cases[] = {
      {R"({"data":"aGk=","type":"stdout"})", "stdout aGk="},
      {R"({"type":"stdout","data":""})", "stdout "},
      {R"({"type":"stderr","data":"eA==","other":[1]})", "stderr eA=="},
      {R"({"type":"exit","code":-1})", "exit -1"},
      {R"({"type":"exit","code":9223372036854775807})", "exit 9223372036854775807"},
      {R"({"type":"error","code":"c","message":"m"})", "error c m"},
      {R"({"type":"error","code":"c","message":"m","details":{"k":1}})", R"(error c m {"k":1})"},
      {R"({"type":"stderr"})", "json_error: missing field `data` at line 1 column 17"},
      {R"({"type":"exit","code":9223372036854775808})",
       "json_error: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 42"},
      {R"({"type":"exit","code":0.5})", "json_error: invalid type: floating point `0.5`, expected i64 at line 1 column 26"},
      {R"({"type":"stdin","data":""})",
       "json_error: unknown variant `stdin`, expected one of `stdout`, `stderr`, `exit`, `error` at line 1 column 26"},
      {R"("stdout")",
       "json_error: invalid type: string \"stdout\", expected internally tagged enum TerminalServerMessage at line 1 "
       "column 8"},
      {"{", "json_error: EOF while parsing an object at line 1 column 1"},
      // The array form: the tag, then the fields in order.
      {R"(["stdout","aGk="])", "stdout aGk="},
      {R"(["exit",-1])", "exit -1"},
      {R"(["error","c","m",null])", "error c m"},
      {R"(["stderr"])",
       "json_error: invalid length 0, expected struct variant TerminalServerMessage::Stderr with 1 element at line 1 "
       "column 10"},
      {R"(["stdout","a","b"])", "json_error: invalid length 2, expected 1 element in sequence at line 1 column 18"},
      {R"([])", "json_error: missing field `type` at line 1 column 2"},
      // A repeated key is a duplicate only when the variant reads it.
      {R"({"type":"stdout","data":"a","data":"b"})", "json_error: duplicate field `data` at line 1 column 39"},
      {R"({"type":"exit","code":1,"code":2})", "json_error: duplicate field `code` at line 1 column 33"},
      {R"({"type":"exit","type":"exit","code":1})", "json_error: duplicate field `type` at line 1 column 38"},
      {R"({"type":"stdout","x":1,"x":2,"data":"aGk="})", "stdout aGk="},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
}

TEST(TerminalMessages, PayloadsMustBeCanonicalBase64) {
  EXPECT_EQ(decode_terminal_payload("aGk="), "hi");
  EXPECT_EQ(decode_terminal_payload(""), "");
  for (const std::string bad : {"aGk", "aGl=", "a-k=", "aGk=\n"}) {
    EXPECT_EQ(failure_text([&] { decode_terminal_payload(bad); }).rfind("other_error: invalid terminal payload: ", 0), 0u)
        << bad;
  }
}

TEST(TerminalConnect, MapsFailuresToErrorsAndExitCodes) {
  using Kind = TerminalConnectFailure::Kind;
  struct Case {
    TerminalConnectFailure failure;
    std::string code;
    std::string message;
    int exit_code;
  };
  const std::string rejected = "terminal session upgrade rejected with status ";
  const Case cases[] = {
      {{Kind::Transport, "Connection refused"}, "daemon_handshake_failed", "daemon handshake failed: Connection refused", 3},
      {{Kind::HttpFormat, "bad status"}, "daemon_handshake_failed", "daemon handshake failed: bad status", 3},
      {{Kind::Refused, {}, 401, "ignored"}, "daemon_handshake_failed",
       "daemon handshake failed: " + rejected + "401 Unauthorized", 3},
      {{Kind::Refused, {}, 403}, "daemon_handshake_failed", "daemon handshake failed: " + rejected + "403 Forbidden", 3},
      {{Kind::Refused, {}, 500}, "stream_error",
       "stream ended with error: code=http_500 message=" + rejected + "500 Internal Server Error", 1},
      {{Kind::Refused, {}, 999, ""}, "stream_error",
       "stream ended with error: code=http_999 message=" + rejected + "999 <unknown status code>", 1},
      {{Kind::Refused, {}, 404, R"({"error":"unknown host"})"}, "stream_error",
       "stream ended with error: code=http_404 message=unknown host", 1},
      {{Kind::Refused, {}, 404, R"({"error":{"code":"container_not_found","message":"No such container: x"}})"},
       "stream_error", "stream ended with error: code=container_not_found message=No such container: x", 1},
      {{Kind::Refused, {}, 500, R"({"error":{"code":7}})"}, "stream_error",
       R"(stream ended with error: code=http_500 message={"error":{"code":7}})", 1},
      {{Kind::Refused, {}, 500, R"({"error":[1]})"}, "stream_error",
       R"(stream ended with error: code=http_500 message={"error":[1]})", 1},
      {{Kind::Refused, {}, 502, "upstream down"}, "stream_error",
       "stream ended with error: code=http_502 message=upstream down", 1},
      // A body that is not UTF-8 counts as none.
      {{Kind::Refused, {}, 500, "\xFF"}, "stream_error",
       "stream ended with error: code=http_500 message=" + rejected + "500 Internal Server Error", 1},
      {{Kind::Other, "stream truncated"}, "other_error", "terminal session connection failed: stream truncated", 1},
  };
  for (const Case& c : cases) {
    const CliError error = map_terminal_connect_error(c.failure);
    EXPECT_EQ(error.code(), c.code) << c.message;
    EXPECT_EQ(error.message(), c.message);
    EXPECT_EQ(error.exit_code(), c.exit_code) << c.message;
  }
}

}  // namespace
}  // namespace tidewharf::cli::stream
