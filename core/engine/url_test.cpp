#include "core/engine/url.hpp"

#include <gtest/gtest.h>

#include "core/engine/address_text.hpp"
#include "core/engine/api_version.hpp"
#include "core/engine/endpoint.hpp"
#include "core/engine/json_stream.hpp"

namespace tidewharf::core::engine {
namespace {

TEST(EngineUrl, SegmentsAndQueryValuesAreEncoded) {
  struct Case {
    const char* input;
    const char* segment;
  } cases[] = {
      {"web-1", "web-1"},
      {"a/b", "a%2Fb"},
      {"x?force=true", "x%3Fforce%3Dtrue"},
      {"library/alpine", "library%2Falpine"},
      {"v1.2..3", "v1.2..3"},
      {"sp ace#%", "sp%20ace%23%25"},
      {"\xC3\xA9", "%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.input), c.segment) << c.input;
  for (const char* climbing : {"", ".", "..", "../info", "a/../../info", "a/.", "a//b", "/a"}) {
    EXPECT_THROW(encode_path_segment(climbing), std::invalid_argument) << climbing;
  }

  Target t("/volumes");
  t.segment("x?y").flag("force", true).query("filters", R"({"a":["b&c"]})");
  EXPECT_EQ(t.str(), "/volumes/x%3Fy?force=true&filters=%7B%22a%22%3A%5B%22b%26c%22%5D%7D");
  EXPECT_EQ(Target("/info").str(), "/info");
}

TEST(EngineUrl, ApiVersionIsTheLowerOfEngineAndPin) {
  struct Case {
    std::optional<std::string_view> advertised;
    const char* pinned;
    const char* expected;
  } cases[] = {
      {"1.41", "1.44", "1.41"}, {"1.45", "1.44", "1.44"}, {"1.44", "1.44", "1.44"},
      {"2.0", "1.44", "1.44"},  {"1.9", "1.44", "1.9"},   {std::nullopt, "1.44", "1.44"},
      {"junk", "1.44", "1.44"}, {"1.", "1.44", "1.44"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(negotiate_api_version(c.advertised, c.pinned), c.expected)
        << c.advertised.value_or("<none>");
  }
}

TEST(EngineUrl, EndpointAddresses) {
  auto unix = parse_engine_endpoint("unix:///run/e.sock");
  EXPECT_EQ(unix.kind, EngineEndpoint::Kind::Unix);
  EXPECT_EQ(unix.socket_path, "/run/e.sock");
  EXPECT_EQ(parse_engine_endpoint("/run/e.sock").to_string(), "unix:///run/e.sock");

  auto tcp = parse_engine_endpoint("tcp://10.0.0.5:2375/");
  EXPECT_EQ(tcp.kind, EngineEndpoint::Kind::Tcp);
  EXPECT_EQ(tcp.host, "10.0.0.5");
  EXPECT_EQ(tcp.port, 2375);
  EXPECT_EQ(parse_engine_endpoint("http://[::1]:2375").to_string(), "http://[::1]:2375");

  for (const char* bad : {"unix://relative", "tcp://host", "tcp://host:0", "tcp://host:70000",
                          "http://host:12/path", "https://host:2376", "ftp://x", ""}) {
    EXPECT_THROW(parse_engine_endpoint(bad), std::invalid_argument) << bad;
  }
}

TEST(EngineUrl, UserInformationIsNeverShown) {
  auto tcp = parse_engine_endpoint("tcp://admin:s3cret@10.0.0.5:2375");
  EXPECT_EQ(tcp.host, "10.0.0.5");
  EXPECT_EQ(tcp.to_string(), "http://10.0.0.5:2375");
  for (const char* bad : {"https://admin:s3cret@host:2376", "tcp://admin:s3cret@host", "http://admin:s3cret@h:1/p"}) {
    try {
      parse_engine_endpoint(bad);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("***@"), std::string::npos) << e.what();
    }
  }
  struct Case {
    const char* address;
    const char* shown;
  } cases[] = {
      {"tcp://u:p@h:1", "tcp://***@h:1"},
      {"u:p@h:1", "***@h:1"},
      {"http://h:1/a@b", "http://h:1/a@b"},
      {"unix:///run/e.sock", "unix:///run/e.sock"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_user_info(c.address), c.shown) << c.address;
}

TEST(EngineUrl, StreamSplitterFramesDocumentsHoweverTheBytesAreCut) {
  const std::string text =
      "{\"a\":\"}{\\\"\"}\n{\"b\":[1,{\"c\":2}]}  [3]{\"d\":\"\\\\\"}";
  const std::vector<std::string> expected = {"{\"a\":\"}{\\\"\"}", "{\"b\":[1,{\"c\":2}]}", "[3]",
                                             "{\"d\":\"\\\\\"}"};
  for (std::size_t cut = 1; cut <= text.size(); ++cut) {
    JsonStreamSplitter splitter;
    std::vector<std::string> got;
    for (std::size_t i = 0; i < text.size(); i += cut) {
      for (auto& doc : splitter.feed(std::string_view(text).substr(i, cut))) got.push_back(doc);
    }
    EXPECT_EQ(got, expected) << "chunk size " << cut;
    EXPECT_FALSE(splitter.pending());
  }
  JsonStreamSplitter partial;
  EXPECT_TRUE(partial.feed("{\"x\":").empty());
  EXPECT_TRUE(partial.pending());
}

}  // namespace
}  // namespace tidewharf::core::engine
