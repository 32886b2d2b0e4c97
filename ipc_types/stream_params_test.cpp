/*
 * Pins down how the stream parameter types are read from JSON: which shapes are taken, how the
 * result is written back, and the exact error text otherwise. StreamParams cases hand bare
 * parameters to the check helpers, while StreamRoutes cases go through route(), which reads params
 * and confirm together and turns success or failure into one string. A changed message, path or
 * column therefore fails a test.
 */
#include <gtest/gtest.h>

#include "ipc_types/compose.hpp"
#include "ipc_types/confirm_body.hpp"
#include "ipc_types/container.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/read_cases.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/system_notification.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check_direct;
using testing::check;

TEST(StreamParams, ReadsTheLogStatsAndEventParams) {
  // Absent options are written as null, so the bare object and the six-element array below share
  // this expected text.
  const std::string no_options = R"({"containerId":"c","tail":null,"since":null,"timestamps":null,"stdout":null,"stderr":null})";
  // A record may come as an object or as an array in field order. The array needs all six
  // elements, with null for an option not set; one is too few, and seven gets a different message.
  // Unknown members such as x are skipped.
  check<FollowLogsParams>({
      {R"({"containerId":"c"})", no_options},
      {R"({"tail":"10"})", "missing field `containerId`"},
      {R"({"containerId":"c","tail":10})", "invalid type: integer `10`, expected a string"},
      {R"({"containerId":"c","tail":"5","since":"1h","timestamps":true,"stdout":true,"stderr":false,"x":{"y":[]}})",
       R"({"containerId":"c","tail":"5","since":"1h","timestamps":true,"stdout":true,"stderr":false})"},
      {R"(["c",null,null,null,null,null])", no_options},
      {R"(["c"])", "invalid length 1, expected struct FollowLogsParams with 6 elements"},
      {R"(["c",null,null,null,null,null,null])", "invalid length 7, expected fewer elements in array"},
      {R"(true)", "invalid type: boolean `true`, expected struct FollowLogsParams"},
  });
  check<StatsStreamParams>({
      {R"({"containerId":"c"})", R"({"containerId":"c"})"},
      {R"([])", "invalid length 0, expected struct StatsStreamParams with 1 element"},
      {R"(["c"])", R"({"containerId":"c"})"},
  });
  // No member is required, so {} gives three nulls, yet [] fails because the array form may not
  // leave places out. The filters go in as type, event and come out sorted by name. Each filter
  // takes a list, so a bare string is refused.
  check<EventsStreamParams>({
      {R"({})", R"({"since":null,"until":null,"filters":null})"},
      {R"([])", "invalid length 0, expected struct EventsStreamParams with 3 elements"},
      {R"({"filters":{"type":["container"],"event":["start","die"]}})",
       R"({"since":null,"until":null,"filters":{"event":["start","die"],"type":["container"]}})"},
      {R"({"filters":{"type":"container"}})", "invalid type: string \"container\", expected a sequence"},
      {R"({"filters":null,"since":"1","until":"2"})", R"({"since":"1","until":"2","filters":null})"},
  });
  // Straight from text a repeated filter name keeps its last list, while a
  // repeated member is refused.
  check_direct<EventsStreamParams>({
      {R"({"filters":{"type":["a"],"type":["b"]}})", R"({"since":null,"until":null,"filters":{"type":["b"]}})"},
  });
  // The error comes as soon as the second key is read: its closing quote is column 32.
  check_direct<FollowLogsParams>({
      {R"({"containerId":"c","containerId":"c"})", "at [] duplicate field `containerId` at line 1 column 32"},
  });
}

// A wrong value is reported under its own member, as body is for the 7 at column 21. A missing
// member is charged to the enclosing object instead, so the path is empty and the column is that
// of the closing brace, 13.
TEST(StreamParams, SystemNotificationRequestRecordsThePath) {
  check_direct<SystemNotificationRequest>({
      {R"({"title":"t","body":"b","extra":[1,{"a":null}]})", R"({"title":"t","body":"b"})"},
      {R"({"title":"t"})", "at [] missing field `body` at line 1 column 13"},
      {R"({"title":"t","body":7})", "at [body] invalid type: integer `7`, expected a string at line 1 column 21"},
      {R"(["t"])", "at [] invalid length 1, expected struct SystemNotificationRequest with 2 elements at line 1 column 5"},
      {R"("t")", "at [] invalid type: string \"t\", expected struct SystemNotificationRequest at line 1 column 3"},
  });
}

// The desktop program's stream routes take only the wrapped body.
template <class P>
std::string route(std::string_view text) {
  // Both outcomes become text, so one equality check covers the confirm flag, the rewritten params
  // and the error.
  try {
    const auto body = read_confirm_body_with_path<P>(text);
    return std::string("confirm=") + (body.confirm ? "true " : "false ") + json::to_text(body.params);
  } catch (const json::ReadError& e) {
    // The path is empty for a fault in the body itself, giving "at []"; nested steps are joined
    // with dots, as in params.options.tag or 0.3.
    return "at [" + e.path_text() + "] " + e.what();
  }
}

template <class P>
void check_route(const testing::Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(route<P>(input), expected) << input;
}

TEST(StreamRoutes, ReadTheWrappedBodyOnly) {
  // This text is 26 characters long and the columns below depend on it: after the 10 characters of
  // {"params": it ends at column 36.
  const std::string pull = R"({"image":"a","taskId":"t"})";
  const std::string pulled = R"({"image":"a","options":null,"credentials":null,"taskId":"t"})";
  // The body is an object with its members in either order, or an array of params, then confirm. A
  // missing params is reported before a missing confirm, as {} shows. Names are case-sensitive, so
  // Params is skipped as unknown. The repeated params is refused at column 45, the end of its key:
  // 36 characters, a comma, then the 8 of the quoted name.
  check_route<PullImageParams>({
      {R"({"params":)" + pull + R"(,"confirm":false})", "confirm=false " + pulled},
      {R"({"confirm":true,"params":)" + pull + "}", "confirm=true " + pulled},
      {R"( {"Params":1,"params":)" + pull + R"(,"x":{"y":[1,"z"]},"confirm":true} )", "confirm=true " + pulled},
      {R"({"params":)" + pull + "}", "at [] missing field `confirm` at line 1 column 37"},
      {R"({"confirm":true})", "at [] missing field `params` at line 1 column 16"},
      {R"({})", "at [] missing field `params` at line 1 column 2"},
      {pull, "at [] missing field `params` at line 1 column 26"},
      {R"({"params":)" + pull + R"(,"confirm":null})", "at [confirm] invalid type: null, expected a boolean at line 1 column 51"},
      {R"({"params":)" + pull + R"(,"confirm":"true"})",
       "at [confirm] invalid type: string \"true\", expected a boolean at line 1 column 53"},
      {R"({"params":)" + pull + R"(,"params":)" + pull + R"(,"confirm":true})",
       "at [] duplicate field `params` at line 1 column 45"},
      {R"({"params":{"image":"a","taskId":"t","options":{"tag":5}},"confirm":true})",
       "at [params.options.tag] invalid type: integer `5`, expected a string at line 1 column 54"},
      {"[" + pull + ",true]", "confirm=true " + pulled},
      {"[" + pull + "]", "at [] invalid length 1, expected struct ConfirmBody with 2 elements at line 1 column 28"},
      {"[]", "at [] invalid length 0, expected struct ConfirmBody with 2 elements at line 1 column 2"},
      {R"([["a",null,null,7],true])", "at [0.3] invalid type: integer `7`, expected a string at line 1 column 17"},
      {"[" + pull + ",true,1]", "at [] trailing characters at line 1 column 34"},
      {R"({"params":)" + pull + R"(,"confirm":true} {})", "at [] trailing characters at line 1 column 54"},
      {R"("body")", "at [] invalid type: string \"body\", expected struct ConfirmBody at line 1 column 6"},
      {R"(12)", "at [] invalid type: integer `12`, expected struct ConfirmBody at line 1 column 2"},
      {"", "at [] EOF while parsing a value at line 1 column 0"},
  });
  // A repeated member is charged to the object holding it, hence params alone, while a bad value
  // names the member itself, params.memory.
  check_route<BuildImageParams>({
      {R"({"params":{"dockerfilePath":"/d","dockerfile":"D","t":"x","nocache":true,"nocache":true},"confirm":true})",
       "at [params] duplicate field `nocache` at line 1 column 82"},
      {R"({"params":{"dockerfilePath":"/d","memory":-1},"confirm":true})",
       "at [params.memory] invalid value: integer `-1`, expected u64 at line 1 column 44"},
  });
  check_route<FollowLogsParams>({
      {R"({"params":{"containerId":"c"},"confirm":false})",
       R"(confirm=false {"containerId":"c","tail":null,"since":null,"timestamps":null,"stdout":null,"stderr":null})"},
      {R"({"params":["c",null,null,"yes",null,null],"confirm":false})",
       "at [params.3] invalid type: string \"yes\", expected a boolean at line 1 column 30"},
  });
  check_route<StatsStreamParams>({{R"({"params":["c"],"confirm":true})", R"(confirm=true {"containerId":"c"})"}});
  check_route<EventsStreamParams>({
      {R"({"params":{"filters":{"type":["a",1]}},"confirm":true})",
       "at [params.filters.type.1] invalid type: integer `1`, expected a string at line 1 column 35"},
  });
  // options may be null, but an object given there must carry force.
  check_route<RemoveContainerParams>({
      {R"({"params":{"name":"c","options":null},"confirm":true})", R"(confirm=true {"name":"c","options":null})"},
      {R"({"params":{"name":"c","options":{"v":true}},"confirm":true})",
       "at [params.options] missing field `force` at line 1 column 42"},
      {R"({"params":["c"],"confirm":true})",
       "at [params] invalid length 1, expected struct RemoveContainerParams with 2 elements at line 1 column 15"},
  });
  // Unlike the other params here, this type has no array form. The sequence is refused before its
  // bracket is consumed, so the column is one short of it: 10 for a bracket at 11, and 1 for one
  // at 2.
  check_route<ComposePullParams>({
      {R"({"params":{"service":"web","projectName":"p","other":[1]},"confirm":false})",
       R"(confirm=false {"service":"web","projectName":"p","workingDir":null,"configFiles":null,"envFile":null,)"
       R"("profile":null,"progress":null,"dryRun":null})"},
      {R"({"params":["p"],"confirm":false})",
       "at [params] invalid type: sequence, expected struct ComposePullParams at line 1 column 10"},
      {R"([["p"],false])", "at [0] invalid type: sequence, expected struct ComposePullParams at line 1 column 1"},
  });
  // For credential the message says only "integer", without the value that the other type errors
  // quote.
  check_route<PushImageParams>({
      {R"({"params":{"image":"a","credentials":{"username":"u","credential":7}},"confirm":true})",
       "at [params.credentials.credential] invalid type: integer, expected a string at line 1 column 67"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
