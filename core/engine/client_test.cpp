#include "core/engine/client.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "core/engine/api_version.hpp"
#include "core/engine/engine_error.hpp"
#include "core/engine/json_stream.hpp"
#include "core/engine/url.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::engine {
namespace {

using testing::run_async;

EngineClient client_for(const ::tidewharf::testing::TestEngine& engine) {
  return EngineClient(EngineEndpoint::unix_socket(engine.socket_path));
}

EngineError expect_engine_error(EngineClient client, std::string target) {
  try {
    run_async(client.get_json(std::move(target)));
  } catch (const EngineError& e) {
    return e;
  }
  ADD_FAILURE() << "expected an engine error";
  return EngineError::transport("", "");
}

TEST(EngineClient, NegotiatesAVersionAndReadsJson) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_for(engine);
  std::string version = run_async(client.api_version());
  auto parsed = parse_api_version(version);
  ASSERT_TRUE(parsed) << version;
  EXPECT_LE(*parsed, *parse_api_version(kPinnedApiVersion));

  auto info = run_async(client.get_json("/info"));
  EXPECT_TRUE(info.contains("ID")) << info.dump();
  // A copy shares the negotiated version and works on its own.
  EngineClient copy = client;
  EXPECT_TRUE(run_async(copy.get_json("/version")).contains("ApiVersion"));
}

TEST(EngineClient, ErrorStatusesCarryTheEnginesMessage) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto missing = expect_engine_error(client_for(engine),
                                     Target("/volumes").segment("tw-no-such-volume").str());
  EXPECT_EQ(missing.kind(), EngineError::Kind::Api);
  EXPECT_EQ(missing.status(), 404u);
  EXPECT_NE(missing.message().find("tw-no-such-volume"), std::string::npos) << missing.message();
  EXPECT_EQ(std::string(missing.what()), "engine returned 404: " + missing.message());

  // Names with "/" or "?" stay names: they reach no other endpoint.
  for (const char* name : {"a/b", "prune?x=1", "x/json"}) {
    auto other = expect_engine_error(client_for(engine), Target("/volumes").segment(name).str());
    EXPECT_EQ(other.status(), 404u) << name;
  }
}

TEST(EngineClient, UnreachableEndpointsKeepTheirSystemError) {
  struct Case {
    EngineEndpoint endpoint;
    std::errc cause;
  } cases[] = {
      {EngineEndpoint::unix_socket("/tmp/tw-no-such-dir/docker.sock"),
       std::errc::no_such_file_or_directory},
      {EngineEndpoint::tcp("127.0.0.1", 1), std::errc::connection_refused},
      // The credentials of an address never reach the error text.
      {parse_engine_endpoint("tcp://admin:s3cret@127.0.0.1:1"), std::errc::connection_refused},
  };
  for (const auto& c : cases) {
    auto error = expect_engine_error(EngineClient(c.endpoint), "/info");
    EXPECT_EQ(error.kind(), EngineError::Kind::Connect) << error.what();
    EXPECT_TRUE(error.cause() == c.cause) << error.what();
    EXPECT_NE(std::string(error.what()).find(c.endpoint.to_string()), std::string::npos);
    EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
  }
}

TEST(EngineClient, StreamsABodyPieceByPiece) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_for(engine);
  const std::string name = "tw-stream-" + std::to_string(::getpid());
  auto since = std::to_string(std::time(nullptr) - 1);
  run_async(client.call_json({.method = "POST",
                              .target = "/volumes/create",
                              .body = nlohmann::json{{"Name", name}}.dump()}));
  auto until = std::to_string(std::time(nullptr) + 1);

  JsonStreamSplitter splitter;
  std::vector<nlohmann::json> events;
  auto target = Target("/events")
                    .query("since", since)
                    .query("until", until)
                    .query("filters", R"({"type":["volume"]})")
                    .str();
  unsigned status = run_async(client.stream({.target = target}, [&](std::string_view piece) {
    for (auto& doc : splitter.feed(piece)) events.push_back(nlohmann::json::parse(doc));
  }));
  EXPECT_EQ(status, 200u);
  bool created = false;
  for (const auto& e : events) {
    created |= e.value("Action", "") == "create" && e["Actor"].value("ID", "") == name;
  }
  EXPECT_TRUE(created) << nlohmann::json(events).dump();
  run_async(client.call_json({.method = "DELETE", .target = Target("/volumes").segment(name).str()}));
}

TEST(EngineClient, SendsAFileAsTheBody) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_for(engine);
  ::tidewharf::testing::TempDir dir;
  const std::string name = "tw-body-file-" + std::to_string(::getpid());
  const auto body = dir / "body.json";
  { std::ofstream(body) << nlohmann::json{{"Name", name}}.dump(); }
  EngineRequest create{.method = "POST", .target = "/volumes/create", .body_file = body};
  auto created = run_async(client.call_json(std::move(create)));
  EXPECT_EQ(created.value("Name", ""), name) << created.dump();
  run_async(client.call_json({.method = "DELETE", .target = Target("/volumes").segment(name).str()}));
}

TEST(EngineClient, ABodyFileThatCannotBeReadFailsWithItsSystemError) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  ::tidewharf::testing::TempDir dir;
  std::ofstream(dir / "entry") << "x";
  const std::pair<std::filesystem::path, std::errc> cases[] = {
      {dir / "missing", std::errc::no_such_file_or_directory},
      // A folder opens but cannot be read: the failure comes while sending.
      {dir.path(), std::errc::is_a_directory},
  };
  for (const auto& [path, cause] : cases) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && st.st_size == 0) {
      ADD_FAILURE() << "this file system gives folders no size, so nothing would be read: " << path;
      continue;
    }
    EngineRequest request{.method = "POST", .target = "/_ping", .body_file = path, .versioned = false};
    try {
      run_async(client_for(engine).exchange(std::move(request)));
      ADD_FAILURE() << "sent " << path;
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::make_error_condition(cause)) << path << ": " << e.what();
    }
  }
}

}  // namespace
}  // namespace tidewharf::core::engine
