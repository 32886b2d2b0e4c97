/*
 * Checks how terminal sessions cross the JSON boundary: the opening parameters, the published
 * schema and descriptor, and the frames in both directions. Tables pair an input text with either
 * the exact JSON it is written back as or the exact error message, so key order and wording both
 * count. Parameters go through the shared check helpers, while client frames go through a small
 * local reader.
 */
#include "ipc_types/terminal.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;
using testing::check_direct;

TEST(TerminalSession, ReadsParams) {
  // Result shared by the first two cases: an unknown key is dropped, and a null user counts as
  // none and is left out when written. Zero columns and rows are accepted.
  const std::string root = R"({"containerId":"c1","shell":"sh","cols":0,"rows":0})";
  // Dimensions must fit u16, so 65536, one above the maximum of 65535, is refused instead of
  // wrapping to 0.
  check<OpenTerminalSessionParams>({
      {R"({"containerId":"c1","shell":"sh","cols":0,"rows":0,"extra":1})", root},
      {R"({"containerId":"c1","shell":"sh","user":null,"cols":0,"rows":0})", root},
      {R"({"containerId":"c1","shell":"sh","user":"root","cols":80,"rows":24})",
       R"({"containerId":"c1","shell":"sh","user":"root","cols":80,"rows":24})"},
      {R"({"containerId":"c1","shell":"sh","rows":0})", "missing field `cols`"},
      {R"({"containerId":"c1","shell":"sh","cols":65536,"rows":0})",
       "invalid value: integer `65536`, expected u16"},
  });
  // A body read straight from its text refuses a key given twice.
  check_direct<OpenTerminalSessionParams>({
      {R"({"containerId":"c1","shell":"sh","shell":"sh","cols":0,"rows":0})",
       "at [] duplicate field `shell` at line 1 column 40"},
  });
}

TEST(TerminalSession, PublishesSchemaAndDescriptor) {
  // The required list is sorted, while the properties keep the record's field order. Being
  // optional, user is missing from the first and admits null in the second.
  EXPECT_EQ(json::write(json::schema_document<OpenTerminalSessionParams>()),
            R"({"$schema":"http://json-schema.org/draft-07/schema#","title":"OpenTerminalSessionParams",)"
            R"("type":"object","required":["cols","containerId","rows","shell"],"properties":{)"
            R"("containerId":{"type":"string"},"shell":{"type":"string"},"user":{"type":["string","null"]},)"
            R"("cols":{"type":"integer","format":"uint16","minimum":0.0},)"
            R"("rows":{"type":"integer","format":"uint16","minimum":0.0}}})");
  EXPECT_EQ(json::to_text(terminal_session_descriptor()),
            R"({"transport":"websocket","protocol":"terminal.v1","clientMessages":["input","resize","close"],)"
            R"("serverMessages":["stdout","stderr","exit","error"],"binaryEncoding":"base64"})");
}

// Client frames are read straight from their text, as the session reads
// them: the tag may stand anywhere, other keys are ignored.
TEST(TerminalSession, ReadsClientMessages) {
  // Turns success and refusal into one string, so a single table can expect either. An exception
  // other than ReadError escapes and fails the test.
  auto read = [](std::string_view text) -> std::string {
    try {
      return json::to_text(json::read_text<TerminalClientMessage>(text));
    } catch (const json::ReadError& e) {
      return e.what();
    }
  };
  // In a raw literal \n stays two characters, the JSON escape, but the "\n" after the resize frame
  // is a real newline, which is accepted as trailing white space. Refused members are reported at
  // the end of the object, not where they stand: column 39 is the closing brace of the 80.0 frame.
  // A second value is reported at its first character, column 18.
  const std::pair<const char*, std::string> cases[] = {
      {R"({"data":"ls\n","type":"input"})", R"({"type":"input","data":"ls\n"})"},
      {R"({"type":"close","extra":[1]})", R"({"type":"close"})"},
      {R"({"type":"resize","cols":80,"rows":24})" "\n", R"({"type":"resize","cols":80,"rows":24})"},
      {R"({"type":"resize","cols":80})", "missing field `rows` at line 1 column 27"},
      {R"({"type":"resize","cols":80.0,"rows":24})", "invalid type: floating point `80.0`, expected u16 at line 1 column 39"},
      {R"({"type":"resize","cols":70000,"rows":24})", "invalid value: integer `70000`, expected u16 at line 1 column 40"},
      {R"({"type":"Input","data":"x"})", "unknown variant `Input`, expected one of `input`, `resize`, `close` at line 1 column 27"},
      {R"({"data":"x"})", "missing field `type` at line 1 column 12"},
      {R"({"type":"close"} {"type":"close"})", "trailing characters at line 1 column 18"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(read(text), expected) << text;
  // Rows come first in the text and the two numbers differ, so a reader that filled the fields by
  // position would give {1, 2} and fail.
  EXPECT_EQ(json::read_text<TerminalClientMessage>(R"({"type":"resize","rows":1,"cols":2})"),
            (TerminalClientMessage{TerminalResize{2, 1}}));
}

TEST(TerminalSession, WritesServerMessagesTagFirst) {
  using V = decltype(TerminalServerMessage::value);
  // Stdout and stderr carry the same TerminalOutput type, so only the variant index tells them
  // apart: 0 writes "stdout" and 1 writes "stderr".
  EXPECT_EQ(json::to_text(TerminalServerMessage{V(std::in_place_index<0>, TerminalOutput{"hi\n"})}),
            R"({"type":"stdout","data":"hi\n"})");
  EXPECT_EQ(json::to_text(TerminalServerMessage{V(std::in_place_index<1>, TerminalOutput{"oops"})}),
            R"({"type":"stderr","data":"oops"})");
  EXPECT_EQ(json::to_text(TerminalServerMessage{V(std::in_place_index<2>, TerminalExit{-1})}),
            R"({"type":"exit","code":-1})");
  // Empty details leave the key out altogether instead of writing null.
  EXPECT_EQ(json::to_text(TerminalServerMessage{V(std::in_place_index<3>, TerminalFailure{"session_io_error", "m", {}})}),
            R"({"type":"error","code":"session_io_error","message":"m"})");
  EXPECT_EQ(json::to_text(TerminalServerMessage{
                V(std::in_place_index<3>, TerminalFailure{"c", "m", nlohmann::json{{"k", 1}}})}),
            R"({"type":"error","code":"c","message":"m","details":{"k":1}})");
}

}  // namespace
}  // namespace tidewharf::ipc
