/*
 * Feeds JSON text through small wire records and compares what they write back with exact text. A
 * ReadError is folded into the same string result, so one table can hold accepted and refused
 * inputs side by side. Records are read from an object by key or from a list by position, and the
 * two forms treat absent fields differently. The remaining tests cover tag lookup, key order on
 * writing and lists of records.
 */
#include <gtest/gtest.h>

#include "ipc_types/container.hpp"
#include "ipc_types/forward.hpp"
#include "ipc_types/network.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/system.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

// Reads text as T from a buffered value (how frame payloads and forward data
// come) and writes it back; or the error text.
template <class T>
std::string buffered(std::string_view text) {
  try {
    // The result shows more than whether reading worked: keys the record does not know have
    // vanished, absent fields show their defaults, and the keys stand in field-table order.
    return json::to_text(json::read_buffered<T>(json::parse(text)));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

using Cases = std::vector<std::pair<std::string, std::string>>;

template <class T>
void check(const Cases& cases) {
  for (const auto& [input, expected] : cases) EXPECT_EQ(buffered<T>(input), expected) << input;
}

TEST(StreamFrameError, ReadsAndWritesDetailsOnlyWhenPresent) {
  // A list is read by position. ["c","m"] passes because details may be absent, ["c"] stops at
  // length 1 because message may not, and a fourth element is refused.
  check<StreamFrameError>({
      {R"({"message":"m","code":"c","details":null,"x":1})", R"({"code":"c","message":"m"})"},
      {R"({"code":"c","message":"m","details":{"a":1}})", R"({"code":"c","message":"m","details":{"a":1}})"},
      {R"({"code":"c"})", "missing field `message`"},
      {R"({"message":"m"})", "missing field `code`"},
      {R"({"code":1,"message":"m"})", "invalid type: integer `1`, expected a string"},
      {R"(["c","m"])", R"({"code":"c","message":"m"})"},
      {R"(["c"])", "invalid length 1, expected struct StreamFrameError with 3 elements"},
      {R"(["c","m",null,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"("c")", "invalid type: string \"c\", expected struct StreamFrameError"},
  });
}

TEST(ForwardData, ReadsTheThreeDataRecords) {
  // The length in a list error is the position that could not be filled, not always the number of
  // elements given. For [] the first field falls back to auto and socketPath fails at position 1,
  // so the text says length 1, just as for ["docker"]. By key, socketPath may be left out.
  check<LocalForwardData>({
      {R"({})", R"({"runtimePreference":"auto","socketPath":null})"},
      {R"({"socketPath":"/s","runtimePreference":"podman"})", R"({"runtimePreference":"podman","socketPath":"/s"})"},
      {R"({"socketPath":3})", "invalid type: integer `3`, expected a string"},
      {R"([])", "invalid length 1, expected struct LocalForwardData with 2 elements"},
      {R"(["docker"])", "invalid length 1, expected struct LocalForwardData with 2 elements"},
      {R"(["docker",null])", R"({"runtimePreference":"docker","socketPath":null})"},
  });
  check<TcpForwardData>({
      {R"({"address":"tcp://h:2375"})", R"({"address":"tcp://h:2375","runtimePreference":"auto"})"},
      {R"({})", "missing field `address`"},
      {R"(["a"])", R"({"address":"a","runtimePreference":"auto"})"},
      {R"(["a","auto",1])", "invalid length 3, expected 2 elements in sequence"},
  });
  check<Wsl2ForwardData>({
      {R"({"port":2375})", R"({"port":2375})"},
      {R"({"port":70000})", "invalid value: integer `70000`, expected u16"},
      {R"({"port":"1"})", "invalid type: string \"1\", expected u16"},
      {R"([2375])", R"({"port":2375})"},
      {R"([])", "invalid length 0, expected struct Wsl2ForwardData with 1 element"},
      {R"([1,2])", "invalid length 2, expected 1 element in sequence"},
  });
}

TEST(ForwardData, RecognisesTheKindTags) {
  EXPECT_EQ(forward_kind_of("appleContainer"), ForwardKind::AppleContainer);
  EXPECT_EQ(forward_kind_of("managedEngine"), ForwardKind::ManagedEngine);
  // Tags match by exact spelling, case included. ADD_FAILURE is reached only if a tag is accepted.
  for (const char* tag : {"Local", "TCP", "apple-container"}) {
    try {
      forward_kind_of(tag);
      ADD_FAILURE() << tag;
    } catch (const json::ReadError& e) {
      EXPECT_EQ(e.message(), "unknown variant `" + std::string(tag) +
                                 "`, expected one of `local`, `remote`, `tcp`, `wsl2`, `appleContainer`, `managedEngine`");
    }
  }
}

TEST(SmallRecords, WritersKeepTheirOrder) {
  PingResponse ping{.version = 1, .pid = 42, .started_at = "t"};
  EXPECT_EQ(json::to_text(ping), R"({"version":1,"pid":42,"startedAt":"t"})");
  // server_kind is set before gui_version, yet guiVersion is written first: the order comes from
  // the record, not from the assignments. While unset, either key is left out.
  ping.server_kind = "daemon";
  EXPECT_EQ(json::to_text(ping), R"({"version":1,"pid":42,"startedAt":"t","serverKind":"daemon"})");
  ping.gui_version = "1.0";
  EXPECT_EQ(json::to_text(ping), R"({"version":1,"pid":42,"startedAt":"t","guiVersion":"1.0","serverKind":"daemon"})");
  // Going through to_value sorts the keys, so containerPort comes first although the initialiser
  // starts with the host address.
  EXPECT_EQ(json::write(json::to_value(PortMapping{"0.0.0.0", 8080, 80, "tcp"})),
            R"({"containerPort":80,"hostIp":"0.0.0.0","hostPort":8080,"protocol":"tcp"})");
  EXPECT_EQ(json::to_text(OverviewContainerCounts{}), R"({"total":0,"running":0})");
}

TEST(SmallRecords, IpamConfigEntriesReadAsAList) {
  using List = std::vector<IpamConfigEntry>;
  const auto list = [](std::string_view text) {
    try {
      return json::write(json::to_value(json::read_value<List>(json::parse(text))));
    } catch (const json::ReadError& e) {
      return std::string(e.what());
    }
  };
  // In an object a missing field and a null one both come back as null. The list form needs all
  // four positions, so three nulls are refused with length 3.
  const std::string none = R"({"auxAddress":null,"gateway":null,"ipRange":null,"subnet":null})";
  EXPECT_EQ(list("[]"), "[]");
  EXPECT_EQ(list(R"([{}])"), "[" + none + "]");
  EXPECT_EQ(list(R"([{"subnet":null}])"), "[" + none + "]");
  EXPECT_EQ(list(R"([[null,null,null,null]])"), "[" + none + "]");
  EXPECT_EQ(list(R"([{"subnet":"10.0.0.0/8","auxAddress":{"a":"10.0.0.2"}}])"),
            R"([{"auxAddress":{"a":"10.0.0.2"},"gateway":null,"ipRange":null,"subnet":"10.0.0.0/8"}])");
  EXPECT_EQ(list(R"([{},{"auxAddress":{"a":1}}])"), "invalid type: integer `1`, expected a string");
  EXPECT_EQ(list(R"([{"auxAddress":[]}])"), "invalid type: sequence, expected a map");
  EXPECT_EQ(list(R"([[null,null,null]])"), "invalid length 3, expected struct IpamConfigEntry with 4 elements");
  EXPECT_EQ(list(R"([[null,null,null,null,null]])"), "invalid length 5, expected fewer elements in array");
  EXPECT_EQ(list(R"(["x"])"), "invalid type: string \"x\", expected struct IpamConfigEntry");
}

}  // namespace
}  // namespace tidewharf::ipc
