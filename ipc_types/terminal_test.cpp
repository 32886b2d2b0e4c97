#include "ipc_types/terminal.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;
using testing::check_direct;

TEST(TerminalSession, ReadsParams) {
  const std::string root = R"({"containerId":"c1","shell":"sh","cols":0,"rows":0})";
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

}  // namespace
}  // namespace tidewharf::ipc
