/*
 * Tests reading, normalising and writing RemoteClientConfig, with emphasis on its socket path and
 * on keeping credentials out of error messages. Most cases pass JSON text through read_config and
 * compare one string, which is either the record written back or the error text. The inputs are
 * built from a shared minimal record, so a case shows just what it adds. The last test skips JSON
 * reading and normalises a record built in code.
 */
#include "ipc_types/host.hpp"

#include <gtest/gtest.h>

#include "json/text_reader.hpp"

namespace tidewharf::ipc {
namespace {

// Folds success and failure into one string so a table can hold both kinds of case. Only ReadError
// is caught; another exception would end the test. With buffered set, the value goes through
// read_buffered, whose messages can differ.
std::string read_config(std::string_view text, bool buffered = false) {
  try {
    const auto v = json::parse(text);
    const RemoteClientConfig c = buffered ? json::read_buffered<RemoteClientConfig>(v) : json::read_value<RemoteClientConfig>(v);
    return json::to_text(c);
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

// The four required fields without the enclosing braces, so that more keys can be appended.
constexpr std::string_view minimal = R"("username":"u","address":"h","port":22,"auth":{"password":"pw"})";
// The extra text follows directly after the last field, so it must be empty or begin with a comma.
std::string with(std::string_view more) { return "{" + std::string(minimal) + std::string(more) + "}"; }
// The minimal record as written back: fields in record order, with the default path, a false flag,
// automatic runtime and a null connection id.
const std::string minimal_written =
    R"({"username":"u","address":"h","port":22,"auth":{"password":"pw"},"socketPath":"/var/run/docker.sock",)"
    R"("socketPathExplicit":false,"runtimePreference":"auto","connectionId":null})";

TEST(RemoteClientConfig, ReadsAndNormalisesTheSocketPath) {
  const std::pair<std::string, std::string> cases[] = {
      {with(""), minimal_written},
      {with(R"(,"socketPath":"  \t/run/x.sock \t","socketPathExplicit":true)"),
       R"({"username":"u","address":"h","port":22,"auth":{"password":"pw"},"socketPath":"/run/x.sock",)"
       R"("socketPathExplicit":true,"runtimePreference":"auto","connectionId":null})"},
      {with(R"(,"socketPath":"   ","socketPathExplicit":true)"), minimal_written},
      {with(R"(,"socketPath":"","socketPathExplicit":true)"), minimal_written},
      {with(R"(,"socketPath":null,"socketPathExplicit":true)"), minimal_written},
      {with(R"(,"socketPath":"\u00a0/s\u3000","socketPathExplicit":true)"),
       R"({"username":"u","address":"h","port":22,"auth":{"password":"pw"},"socketPath":"/s",)"
       R"("socketPathExplicit":true,"runtimePreference":"auto","connectionId":null})"},
      {with(R"(,"runtimePreference":{"podman":null},"connectionId":"c","Port":"x","extra":[[]])"),
       R"({"username":"u","address":"h","port":22,"auth":{"password":"pw"},"socketPath":"/var/run/docker.sock",)"
       R"("socketPathExplicit":false,"runtimePreference":"podman","connectionId":"c"})"},
      {R"(["u","h",22,{"password":"pw"}])", minimal_written},
      {R"(["u","h",22,{"password":"pw"},null,false,"auto",null])", minimal_written},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(read_config(input), expected) << input;
}

TEST(RemoteClientConfig, ReportsTheFirstFailure) {
  // A bad value is reported ahead of missing fields: {"address":5} also lacks username, yet the
  // type error wins. Among missing fields the first in record order is named. An array of three is
  // too short since auth has no default, though the message still speaks of all 8 elements.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"address":"h","port":22})", "missing field `username`"},
      {R"({"username":"u","address":"h"})", "missing field `port`"},
      {R"({"address":5})", "invalid type: integer `5`, expected a string"},
      {R"({"username":null})", "invalid type: null, expected a string"},
      {R"({"port":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"port":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"port":"22"})", "invalid type: string \"22\", expected u16"},
      {R"({"port":22.0})", "invalid type: floating point `22.0`, expected u16"},
      {with(R"(,"socketPathExplicit":"true")"), "invalid type: string \"true\", expected a boolean"},
      {with(R"(,"socketPathExplicit":null)"), "invalid type: null, expected a boolean"},
      {with(R"(,"socketPath":1)"), "invalid type: integer `1`, expected a string"},
      {with(R"(,"runtimePreference":"Docker")"), "unknown variant `Docker`, expected one of `auto`, `docker`, `podman`"},
      {with(R"(,"runtimePreference":null)"), "invalid type: null, expected string or map"},
      {with(R"(,"runtimePreference":{"docker":null,"auto":null})"), "invalid value: map, expected map with a single key"},
      {with(R"(,"runtimePreference":{"docker":true})"), "invalid type: boolean `true`, expected unit"},
      {R"(5)", "invalid type: integer `5`, expected struct RemoteClientConfig"},
      {R"(["u","h",22])", "invalid length 3, expected struct RemoteClientConfig with 8 elements"},
      {R"(["u","h",22,{"password":"pw"},null,false,"auto",null,1])",
       "invalid length 9, expected fewer elements in array"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(read_config(input), expected) << input;
  }
  // The same nine-element array as in the table, read through the buffered path, fails with
  // different wording.
  EXPECT_EQ(read_config(R"(["u","h",22,{"password":"pw"},null,false,"auto",null,1])", true),
            "invalid length 9, expected 8 elements in sequence");
}

// Ordinary enum errors quote the offending text, as with `Docker` above. For the credential they
// name just the kind of value, since a secret could be sent in place of the tag or as a number.
TEST(RemoteClientConfig, AuthenticationErrorsNeverEchoTheCredential) {
  // An empty expectation marks the one input that must be read successfully.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"publicKey":"k"})", ""},
      {R"("password")", "invalid type: unit variant, expected newtype variant"},
      {R"("s3cret-pw")", "unknown variant, expected one of `password`, `publicKey`"},
      {R"({"s3cret-pw":"x"})", "unknown variant, expected one of `password`, `publicKey`"},
      {R"({"password":987654})", "invalid type: integer, expected a string"},
      {R"({"password":"a","publicKey":"b"})", "invalid value: map, expected map with a single key"},
      {R"({})", "invalid value: map, expected map with a single key"},
      {R"(null)", "invalid type: null, expected string or map"},
  };
  for (const auto& [auth, expected] : cases) {
    // The case text is spliced in unquoted, so each case can supply any JSON value for auth.
    const std::string text = R"({"username":"u","address":"h","port":22,"auth":)" + auth + "}";
    const std::string got = read_config(text);
    if (expected.empty()) {
      EXPECT_EQ(json::read_value<RemoteClientConfig>(json::parse(text)).auth, Authentication::public_key("k"));
    } else {
      EXPECT_EQ(got, expected) << auth;
    }
    // Checked for every case, apart from the exact comparison, so editing an expected message
    // cannot let a credential through unnoticed.
    EXPECT_EQ(got.find("s3cret"), std::string::npos) << got;
    EXPECT_EQ(got.find("987654"), std::string::npos) << got;
  }
  try {
    // Reads straight from text instead of a parsed value, so this reader is held to the same rule.
    // Other fields are missing too, hence only the absence of the secret is asserted, not the
    // message.
    json::read_text<RemoteClientConfig>(R"({"auth":"s3cret-pw"})");
    ADD_FAILURE();
  } catch (const json::ReadError& e) {
    EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
  }
}

TEST(RemoteClientConfig, NormalisesRecordsBuiltInCode) {
  // No reader runs here, so the path keeps its spaces until the explicit call below.
  RemoteClientConfig c{.username = "u", .socket_path = " /x ", .socket_path_explicit = true};
  normalize_remote_client_config(c);
  EXPECT_EQ(c.socket_path, "/x");
  // The flag survives because a path remained after trimming.
  EXPECT_TRUE(c.socket_path_explicit);
  EXPECT_EQ(json::to_text(RuntimePreference::Docker), R"("docker")");
}

}  // namespace
}  // namespace tidewharf::ipc
