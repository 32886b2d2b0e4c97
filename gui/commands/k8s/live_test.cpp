// The live views and the pod log reads, through the handler on the
// Kubernetes API stand-in with a cluster connected by k8s_connect_cluster.

#include "gui/commands/k8s/live.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/k8s/api/client_config.hpp"
#include "core/k8s/api/kubeconfig.hpp"
#include "core/k8s/api/resource_calls.hpp"
#include "core/k8s/time.hpp"
#include "gui/commands/k8s/event.hpp"
#include "gui/commands/k8s/k8s_command_test_support.hpp"

namespace tidewharf::gui::commands::k8s {
namespace {

using nlohmann::json;
using ::tidewharf::testing::kube_api::Fault;

const char* const kLiveCluster = "c1";
const core::k8s::api::ResourceType kEventKind{"", "v1", "events", true};

// The message is built from the name, so a row can be traced to its event by its message alone:
// "late" gives "started late". Each event lies in namespace shop.
json event_object(const std::string& name, const std::string& involved = "web-1", const std::string& uid = "u1") {
  return {{"apiVersion", "v1"},
          {"kind", "Event"},
          {"metadata", {{"name", name}, {"namespace", "shop"}}},
          {"involvedObject", {{"apiVersion", "v1"}, {"kind", "Pod"}, {"name", involved}, {"namespace", "shop"}, {"uid", uid}}},
          {"reason", "Started"},
          {"message", "started " + name},
          {"type", "Normal"},
          {"count", 1}};
}

// Each test starts with one pod, web-1 in shop with the container web, on a connected cluster. The
// static helpers turn a channel's messages into frames and rows, so that tests can count rows
// however they were batched.
class K8sLive : public test_support::K8sStandinCommandTest {
 protected:
  void SetUp() override {
    K8sStandinCommandTest::SetUp();
    standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"web-1","namespace":"shop"},
      "spec":{"containers":[{"name":"web","image":"nginx:1"}]}})"));
    // Drops what the set-up itself sent, so that request counts and queries in a test are its own.
    standin().clear_requests();
  }

  // A client of the test's own, for changes made behind the program's back.
  core::k8s::api::KubeClient side_client() {
    auto config = core::k8s::api::read_kubeconfig({standin().kubeconfig("token")});
    // The lambda captures nothing and takes the config by value, so the coroutine's frame owns all
    // it uses while it is suspended.
    auto connect = [](core::k8s::api::ClientConfig c) -> boost::asio::awaitable<std::optional<core::k8s::api::KubeClient>> {
      co_return co_await core::k8s::api::KubeClient::connect(std::move(c));
    };
    return *runtime_.run(connect(core::k8s::api::client_config(*config, "standin")));
  }

  std::vector<std::string> queries_of(const std::string& path) {
    std::vector<std::string> out;
    for (const auto& r : standin().requests())
      if (r.path == path) out.push_back(r.query);
    return out;
  }

  static std::vector<json> frames_in(const std::vector<std::string>& messages) {
    std::vector<json> out;
    for (const auto& m : messages) out.push_back(json::parse(m));
    return out;
  }
  static std::vector<json> frames_of(const std::shared_ptr<::tidewharf::testing::RecordingChannel>& channel) {
    return frames_in(channel->messages());
  }
  // The rows of one message, a "batch" data frame (none for another frame).
  static std::vector<json> rows_of(const std::string& message) {
    const json frame = json::parse(message);
    // Frames of other types, such as errors, count as zero rows, which lets the waiting helper run
    // over a mixed stream.
    if (frame["type"] != "data") return {};
    EXPECT_EQ(frame["payload"]["type"], "batch");
    return frame["payload"]["data"].get<std::vector<json>>();
  }
  // The rows of every "batch" data frame, in order.
  static std::vector<json> rows_in(const std::vector<std::string>& messages) {
    std::vector<json> rows;
    for (const auto& m : messages) {
      for (auto& row : rows_of(m)) rows.push_back(std::move(row));
    }
    return rows;
  }
  static std::vector<json> event_rows(const std::shared_ptr<::tidewharf::testing::RecordingChannel>& channel) {
    return rows_in(channel->messages());
  }
  // Waits for n rows in total since the channel began, not n messages and not n new rows: after
  // 1200 rows, waiting for two more means asking for 1202.
  static bool wait_rows(const std::shared_ptr<::tidewharf::testing::RecordingChannel>& channel, std::size_t n) {
    return channel->wait_until_counted([](const std::string& m) { return rows_of(m).size(); }, n,
                                       std::chrono::seconds(20));
  }
};

TEST_F(K8sLive, EventWatchListsThenFollowsInBatches) {
  // Enough events for three list pages of at most 500: 500, 500 and 200.
  for (int i = 0; i < 1200; ++i) standin().seed(event_object("e" + std::to_string(i)));
  EXPECT_EQ(runtime_.resolved_text("k8s_watch_events",
                                   {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"channel", "channel:w"}}),
            "null");
  auto channel = runtime_.channel("channel:w");
  ASSERT_TRUE(wait_rows(channel, 1200));
  const auto first = frames_of(channel);
  EXPECT_LT(first.size(), 100u) << "batched, not one frame per event";
  const auto listed = event_rows(channel);
  // The row carries the involved object flattened to its name, not as the nested object the API
  // sends.
  EXPECT_EQ(listed.front()["involvedObject"], "web-1");
  EXPECT_EQ(listed.front()["apiVersion"], "v1");

  const auto queries = queries_of("/api/v1/namespaces/shop/events");
  // Three list pages and one watch. The first page has no continue token, the next two do, and the
  // watch starts from a resource version, so nothing between list and watch is lost.
  ASSERT_EQ(queries.size(), 4u) << ::testing::PrintToString(queries);
  EXPECT_EQ(queries[0], "limit=500");
  EXPECT_TRUE(queries[1].starts_with("limit=500&continue="));
  EXPECT_TRUE(queries[2].starts_with("limit=500&continue="));
  EXPECT_TRUE(queries[3].starts_with("watch=1&resourceVersion=")) << queries[3];

  // A changed event comes again, a deleted one not.
  auto side = side_client();
  // Starting from the stored object keeps its metadata; just the count differs, which marks the
  // repeated row.
  json changed = *standin().object("", "events", "shop", "e1");
  changed["count"] = 2;
  runtime_.run(core::k8s::api::replace_object(side, kEventKind, std::string("shop"), "e1", changed));
  runtime_.run(core::k8s::api::delete_object(side, kEventKind, std::string("shop"), "e2"));
  // Seeded last as a fence: once its row is in, a row for the deletion before it would have
  // arrived too. Three changes give two rows, so 1200 becomes 1202, with e1 at index 1200 and late
  // at 1201.
  standin().seed(event_object("late"));
  ASSERT_TRUE(wait_rows(channel, 1202));
  const auto rows = event_rows(channel);
  ASSERT_EQ(rows.size(), 1202u);
  EXPECT_EQ(rows[1200]["count"], 2);
  EXPECT_EQ(rows[1201]["message"], "started late");

  // Stopped: nothing more arrives.
  EXPECT_EQ(runtime_.resolved_text("stop_stream", {{"scope", "k8s-events"}, {"id", "c1:shop"}}), "null");
  // Leaves time for a batch already under way to come out before the messages are counted; the
  // second pause gives a watch that had not stopped time to show itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopped_at = channel->messages().size();
  standin().seed(event_object("after-stop"));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  EXPECT_EQ(channel->messages().size(), stopped_at);
}

TEST_F(K8sLive, EventWatchKeysReopensAndFailures) {
  // "all" (a namespace of that name) and no namespace (every namespace)
  // share a key: the second silences the first.
  ASSERT_EQ(runtime_.resolved_text("k8s_watch_events",
                                   {{"clusterId", kLiveCluster}, {"namespace", "all"}, {"channel", "channel:a"}}),
            "null");
  ASSERT_EQ(runtime_.resolved_text("k8s_watch_events", {{"clusterId", kLiveCluster}, {"channel", "channel:b"}}), "null");
  // Gives the second watch time to take over the key before the event is made.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  standin().seed(event_object("one"));
  auto b = runtime_.channel("channel:b");
  ASSERT_TRUE(wait_rows(b, 1));
  EXPECT_TRUE(event_rows(runtime_.channel("channel:a")).empty());
  // The watch without a namespace is stopped under "all", the word that stands in for the missing
  // name in the key.
  EXPECT_EQ(runtime_.resolved_text("stop_stream", {{"scope", "k8s-events"}, {"id", "c1:all"}}), "null");

  // A watch the server ends is opened again without rows twice (the list
  // takes one use of the fault, the first watch the other).
  Fault ends;
  ends.path = "/api/v1/namespaces/shop/events";
  // Each watch under this fault ends after one event, so the stream has to reopen to go on.
  ends.watch_events = 1;
  ends.times = 2;
  standin().add_fault(ends);
  ASSERT_EQ(runtime_.resolved_text("k8s_watch_events",
                                   {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"channel", "channel:r"}}),
            "null");
  auto r = runtime_.channel("channel:r");
  // The event "one" is already stored and comes from the list. "two" then comes through the first
  // watch, which ends after it, and "three" can only come through the reopened one.
  ASSERT_TRUE(wait_rows(r, 1));
  standin().seed(event_object("two"));
  ASSERT_TRUE(wait_rows(r, 2));
  standin().seed(event_object("three"));
  ASSERT_TRUE(wait_rows(r, 3));
  // A row delivered twice after the reopening gets time to arrive; the full list of messages is
  // then compared, so order and repeats both count.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  std::vector<std::string> names;
  for (const auto& row : event_rows(r)) names.push_back(row["message"]);
  EXPECT_EQ(names, (std::vector<std::string>{"started one", "started two", "started three"}));
  EXPECT_EQ(runtime_.resolved_text("stop_stream", {{"scope", "k8s-events"}, {"id", "c1:shop"}}), "null");

  // A connection cut inside the watch: one error frame. The list passes
  // the first fault, which changes nothing; the watch takes the cut.
  standin().clear_faults();
  Fault pass;
  pass.path = "/api/v1/namespaces/shop/events";
  pass.times = 1;
  Fault cut = pass;
  cut.cut_after = 5;
  standin().add_fault(pass);
  standin().add_fault(cut);
  ASSERT_EQ(runtime_.resolved_text("k8s_watch_events",
                                   {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"channel", "channel:cut"}}),
            "null");
  // The watch should be open before the event is made, so that the event travels on the connection
  // to be cut and not in the list.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  standin().seed(event_object("four"));
  const auto cut_frames = ended_frames("channel:cut");
  EXPECT_EQ(cut_frames.back()["type"], "error");
  EXPECT_EQ(cut_frames.back()["payload"]["code"], "other_error");
  EXPECT_TRUE(cut_frames.back()["payload"]["message"].get<std::string>().starts_with("failed to watch k8s events: "));

  // An empty namespace names one the path cannot hold: nothing is sent.
  standin().clear_requests();
  // The command still answers null: the failure shows up inside the stream, as an error frame. The
  // unknown cluster below is different, since the lookup fails before there is a stream.
  ASSERT_EQ(runtime_.resolved_text("k8s_watch_events",
                                   {{"clusterId", kLiveCluster}, {"namespace", ""}, {"channel", "channel:empty"}}),
            "null");
  const auto empty = ended_frames("channel:empty");
  EXPECT_TRUE(empty.back()["payload"]["message"].get<std::string>().starts_with("failed to watch k8s events: "));
  EXPECT_TRUE(standin().requests().empty());

  // An unknown cluster: refused, nothing on the channel.
  EXPECT_EQ(refusal("k8s_watch_events", {{"clusterId", "nope"}, {"channel", "channel:none"}})["type"],
            "ClusterNotFound");
  EXPECT_TRUE(runtime_.channel("channel:none")->messages().empty());
}

// Failures that are not the client's own errors: each ends the stream
// with the error frame instead of heartbeats for ever.
TEST_F(K8sLive, EventWatchFailuresOfEveryShapeEndTheStream) {
  // Both answers are valid JSON of the wrong shape, so parsing succeeds and the reading of single
  // fields has to cope.
  const std::string events = "/api/v1/namespaces/shop/events";
  Fault numbered_page;  // the list page's continue token is a number
  numbered_page.path = events;
  numbered_page.method = "GET";
  numbered_page.body = R"({"kind":"EventList","apiVersion":"v1","metadata":{"continue":5},"items":[]})";
  numbered_page.times = 1;
  Fault pass;  // lets the list through, so the next fault meets the watch
  pass.path = events;
  pass.times = 1;
  // Copied for its path, method and single use; just the body is replaced. The newline at its end
  // closes the watch event, as a Kubernetes watch sends one JSON object per line.
  Fault odd_error = numbered_page;  // an ERROR event whose fields are no texts
  odd_error.body = R"({"type":"ERROR","object":{"kind":"Status","status":5,"message":{"m":1},"reason":[],"code":500}})"
                   "\n";
  const struct {
    const char* channel;
    std::vector<Fault> faults;
    const char* says;
  } cases[] = {
      {"channel:page", {numbered_page}, "continue token is not a string"},
      {"channel:error", {pass, odd_error}, "code: 500"},
  };
  for (const auto& c : cases) {
    // A fault left from the previous case would otherwise be taken by this case's list.
    standin().clear_faults();
    for (const auto& f : c.faults) standin().add_fault(f);
    ASSERT_EQ(runtime_.resolved_text("k8s_watch_events",
                                     {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"channel", c.channel}}),
              "null");
    const auto frames = ended_frames(c.channel);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back()["type"], "error") << c.channel;
    EXPECT_EQ(frames.back()["payload"]["code"], "other_error");
    const std::string message = frames.back()["payload"]["message"];
    // The prefix says which operation failed and the case's own text says why; both have to be in
    // the one message.
    EXPECT_TRUE(message.starts_with("failed to watch k8s events: ")) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
  }
  standin().clear_faults();
}

// The watch's reading task, fed by a source of the test's own: whatever it
// throws ends the watch with the error, and a task stopped by the exit
// ends it too.
TEST_F(K8sLive, EventWatchReaderEndsTheWatchHoweverItEnds) {
  using Result = K8sEventWatch::Result;
  // The watch's failure text, or what else came within 5 s.
  auto first_failure = [](K8sEventWatch watch) -> boost::asio::awaitable<std::string> {
    using namespace boost::asio::experimental::awaitable_operators;
    auto failure = [&watch]() -> boost::asio::awaitable<std::string> {
      for (;;) {
        // Three outcomes: no result means the watch ended quietly, an item is passed over, and an
        // error gives the text to compare.
        std::optional<Result> result = co_await watch.next();
        if (!result) co_return "ended without an error";
        if (!result->has_item()) co_return result->error().what();
      }
    };
    boost::asio::steady_timer limit(co_await boost::asio::this_coro::executor, std::chrono::seconds(5));
    // The operator finishes with whichever side completes first and cancels the other. Index 0 is
    // the failure text, index 1 the timer, so a watch that hangs becomes a readable mismatch
    // instead of a stuck test.
    auto woke = co_await (failure() || limit.async_wait(boost::asio::use_awaitable));
    co_return woke.index() == 0 ? std::get<0>(woke) : "no failure within 5 s";
  };
  const auto registry = runtime_.ctx.state.stream_registry;
  // Each fails once it has been waited for, as a read does.
  const struct {
    EventSource source;
    const char* message;
  } cases[] = {
      {[]() -> boost::asio::awaitable<json> {
         co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
         throw std::runtime_error("not a number");
       },
       "failed to watch k8s events: not a number"},
      {[]() -> boost::asio::awaitable<json> {
         co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
         // An int is not a std::exception and has no what(), so the watch has to supply a fixed
         // text of its own.
         throw 7;
       },
       "failed to watch k8s events: the watch failed without a description"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(runtime_.run(first_failure(K8sEventWatch(c.source, registry, std::chrono::milliseconds(10)))), c.message);

  // A quiet source: the exit's stop of the stream tasks reaches the reader,
  // and the watch ends rather than waiting for ever.
  auto quiet = std::make_shared<boost::asio::steady_timer>(runtime_.ctx.executor, std::chrono::hours(1));
  EventSource silent = [quiet]() -> boost::asio::awaitable<json> {
    co_await quiet->async_wait(boost::asio::use_awaitable);
    co_return json::object();
  };
  // run blocks until the watch ends, so it goes to a second thread while this one stops the
  // streams.
  auto watching = std::async(std::launch::async, [&] {
    return runtime_.run(first_failure(K8sEventWatch(silent, registry, std::chrono::milliseconds(10))));
  });
  // Lets the reader get as far as waiting on the quiet source, the state the stop has to reach.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(runtime_.run(registry->stop_all(std::chrono::milliseconds(0), std::chrono::seconds(2))).empty());
  ASSERT_EQ(watching.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // The text tells a real stop apart from the helper's own "no failure within 5 s".
  EXPECT_EQ(watching.get(), "failed to watch k8s events: the watch was stopped");
}

TEST_F(K8sLive, EventLists) {
  standin().seed(event_object("mine", "web-1", "u1"));
  // Same pod name, different uid: as after a pod was deleted and made again, the name alone would
  // match both events.
  standin().seed(event_object("other-uid", "web-1", "u2"));
  standin().clear_requests();
  const json mine = json::parse(runtime_.resolved_text(
      "k8s_list_resource_events", {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"resourceName", "web-1"},
                                   {"resourceKind", "Pod"}, {"resourceUid", "u1"}}));
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["message"], "started mine");
  EXPECT_EQ(mine[0]["apiVersion"], "v1");
  // No match is an empty array, not an error.
  EXPECT_EQ(runtime_.resolved_text("k8s_list_resource_events",
                                   {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"resourceName", "web-1"},
                                    {"resourceKind", "Pod"}, {"resourceUid", "nobody"}}),
            "[]");
  // A name holding the selector's own characters stays one value.
  standin().clear_requests();
  EXPECT_EQ(runtime_.resolved_text("k8s_list_resource_events",
                                   {{"clusterId", kLiveCluster}, {"namespace", "shop"},
                                    {"resourceName", "web,involvedObject.kind=Pod"}, {"resourceKind", "Pod"},
                                    {"resourceUid", "u1"}}),
            "[]");
  const auto sent = standin().requests();
  ASSERT_EQ(sent.size(), 1u);
  // The selector's own characters are first escaped with a backslash and then percent-encoded: the
  // comma becomes \, and then %5C%2C, the equals sign \= and then %5C%3D. Without the backslash
  // the API would read a second condition.
  EXPECT_NE(sent[0].query.find("web%5C%2CinvolvedObject.kind%5C%3DPod"), std::string::npos) << sent[0].query;

  // Without a namespace the list covers the whole cluster. Its rows carry no apiVersion, unlike
  // those for one resource.
  const json all = json::parse(runtime_.resolved_text("k8s_list_events", {{"clusterId", kLiveCluster}}));
  EXPECT_EQ(all.size(), 2u);
  EXPECT_FALSE(all[0].contains("apiVersion"));
  Fault forbidden;
  forbidden.path = "/api/v1/namespaces/shop/events";
  forbidden.status = 403;
  // Both list commands read this same path, so the one fault refuses the two calls below.
  standin().add_fault(forbidden);
  EXPECT_EQ(refusal("k8s_list_events", {{"clusterId", kLiveCluster}, {"namespace", "shop"}})["type"], "Other");
  EXPECT_EQ(refusal("k8s_list_resource_events", {{"clusterId", kLiveCluster}, {"namespace", "shop"},
                                                 {"resourceName", "a"}, {"resourceKind", "Pod"}, {"resourceUid", "u"}})["type"],
            "Other");
}

json stream_args(const std::string& channel, json option) {
  return {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"podName", "web-1"}, {"option", std::move(option)},
          {"channel", channel}};
}

// Flattens the data frames into single entries, in order. When sizes is given it receives the
// number of entries of each data frame, which is how a test sees the batching.
std::vector<json> log_entries(const std::vector<json>& frames, std::vector<std::size_t>* sizes = nullptr) {
  std::vector<json> out;
  for (const auto& frame : frames) {
    if (frame["type"] != "data") continue;
    if (sizes) sizes->push_back(frame["payload"].size());
    for (const auto& entry : frame["payload"]) out.push_back(entry);
  }
  return out;
}

TEST_F(K8sLive, LogStreamBatchesLinesAndEnds) {
  std::string text;
  for (int i = 1; i <= 120; ++i) text += "line " + std::to_string(i) + "\n";
  standin().api().append_log("shop", "web-1", "web", text);
  EXPECT_EQ(runtime_.resolved_text("k8s_stream_pod_logs", stream_args("channel:l", {{"follow", false}})), "null");
  std::vector<std::size_t> sizes;
  const auto entries = log_entries(ended_frames("channel:l"), &sizes);
  // 120 lines in batches of at most 50 make 50, 50 and a rest of 20, which is sent when the log
  // ends.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{50, 50, 20}));
  ASSERT_EQ(entries.size(), 120u);
  // The id is the pod, a colon, the container or "all" when none was named, and a line number
  // counted from 1, so index 2 ends in 3.
  EXPECT_EQ(entries[2]["id"], "web-1:all-3");
  EXPECT_EQ(entries[2]["message"], "line 3");
  EXPECT_EQ(entries[2]["stream"], "stdout");
  const auto query = standin().requests().back().query;
  // Timestamps are requested although the option did not ask for them.
  EXPECT_EQ(query, "follow=false&timestamps=true");

  // Followed: lines written later arrive; CRLF and a bad line end it.
  EXPECT_EQ(runtime_.resolved_text("k8s_stream_pod_logs", stream_args("channel:f", {{"tail_lines", 1}, {"container", "web"}})),
            "null");
  auto follow = runtime_.channel("channel:f");
  // The carriage return before the newline belongs to the line ending and must not end up in the
  // message.
  standin().api().append_log("shop", "web-1", "web", "crlf\r\n");
  ASSERT_TRUE(follow->wait_until_all(
      [](const std::vector<std::string>& m) { return log_entries(frames_in(m)).size() >= 2; },
      std::chrono::seconds(10)));
  // These two bytes are not valid UTF-8. The line gives no entry, and the stream ends with an
  // error frame after the two good ones.
  standin().api().append_log("shop", "web-1", "web", "\xff\xfe\n");
  const auto frames = ended_frames("channel:f");
  const auto followed = log_entries(frames);
  ASSERT_EQ(followed.size(), 2u);
  EXPECT_EQ(followed[0]["message"], "line 120");
  // With the container named, "web" takes the place of "all", and the count starts at 1 for this
  // stream although the line is the log's 120th.
  EXPECT_EQ(followed[0]["id"], "web-1:web-1");
  EXPECT_EQ(followed[1]["message"], "crlf");
  EXPECT_EQ(frames.back()["type"], "error");
  EXPECT_EQ(frames.back()["payload"]["code"], "other_error");
}

TEST_F(K8sLive, LogStreamRefusalsAndStop) {
  // The status is awaited: a missing pod and an empty name are the answer.
  auto missing = stream_args("channel:m", json::object());
  // The log request is answered before the command is, so a missing pod is a refusal of the
  // command and its channel stays empty.
  missing["podName"] = "ghost";
  EXPECT_EQ(refusal("k8s_stream_pod_logs", missing)["type"], "KubeClientError");
  auto empty = stream_args("channel:e", json::object());
  empty["podName"] = "";
  EXPECT_EQ(refusal("k8s_stream_pod_logs", empty)["type"], "KubeClientError");
  EXPECT_TRUE(runtime_.channel("channel:m")->messages().empty());
  // Both spellings name one field, so giving the two together is an error rather than one of them
  // winning silently.
  EXPECT_EQ(refusal("k8s_stream_pod_logs", stream_args("channel:x", {{"tailLines", 1}, {"tail_lines", 2}})).dump()
                .find("duplicate field `tailLines`") != std::string::npos,
            true);

  standin().api().append_log("shop", "web-1", "web", "hello\n");
  ASSERT_EQ(runtime_.resolved_text("k8s_stream_pod_logs", stream_args("channel:s", json::object())), "null");
  auto channel = runtime_.channel("channel:s");
  ASSERT_TRUE(channel->wait_until_all(
      [](const std::vector<std::string>& m) { return !log_entries(frames_in(m)).empty(); },
      std::chrono::seconds(10)));
  // The id has five parts: cluster, namespace, pod, container or "all", and whether the previous
  // container's log was asked for. All five must match the opening call.
  EXPECT_EQ(runtime_.resolved_text("stop_stream", {{"scope", "k8s-logs"}, {"id", "c1:shop:web-1:all:false"}}), "null");
  // As in the event watch, a pause before counting lets frames on their way arrive, and a second
  // one gives a running stream the chance to send.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto stopped_at = channel->messages().size();
  standin().api().append_log("shop", "web-1", "web", "after\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(channel->messages().size(), stopped_at);
}

TEST_F(K8sLive, FetchPodLogs) {
  standin().api().append_log("shop", "web-1", "web", "a\nb\n");
  const json base{{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"podName", "web-1"}};
  // The tail is held between 1 and 5000, with 1000 when none is given: 0 is raised to 1 and 10000
  // lowered to 5000. The null entry stands for leaving the key out.
  const struct {
    json tail;
    std::string sent;
  } tails[] = {{0, "tailLines=1"}, {10000, "tailLines=5000"}, {nullptr, "tailLines=1000"}};
  for (const auto& t : tails) {
    json params = base;
    if (!t.tail.is_null()) params["tailLines"] = t.tail;
    standin().clear_requests();
    runtime_.resolved_text("k8s_fetch_pod_logs", {{"params", params}});
    const auto query = standin().requests().back().query;
    // The "&" closes the number; without it, "tailLines=1" would also be found in
    // "tailLines=1000".
    EXPECT_NE(query.find(t.sent + "&"), std::string::npos) << query;
    // One byte more than 4 MiB (4194304) is requested, so a log of exactly the limit can be told
    // from a longer one.
    EXPECT_NE(query.find("limitBytes=4194305"), std::string::npos) << query;
  }
  json two = base;
  two["tailLines"] = 1;
  // The last line of the log is "b"; the empty text after the final newline is no line. Without
  // timestamps requested, the key is missing rather than null.
  EXPECT_EQ(runtime_.resolved_text("k8s_fetch_pod_logs", {{"params", two}}),
            R"({"lines":[{"message":"b"}],"truncated":false})");

  // Exactly the limit is whole.
  standin().seed(json::parse(R"({"apiVersion":"v1","kind":"Pod","metadata":{"name":"big","namespace":"shop"},
      "spec":{"containers":[{"name":"web","image":"nginx:1"}]}})"));
  // 4194303 characters and the newline make 4194304 bytes, the largest log that still counts as
  // whole.
  standin().api().append_log("shop", "big", "web", std::string(4194303, 'x') + "\n");
  json big = base;
  big["podName"] = "big";
  const json whole = json::parse(runtime_.resolved_text("k8s_fetch_pod_logs", {{"params", big}}));
  EXPECT_EQ(whole["truncated"], false);
  EXPECT_EQ(whole["lines"][0]["message"].get<std::string>().size(), 4194303u);

  // A bad sinceTime is refused before the cluster is looked up.
  json bad = base;
  // The cluster is unknown as well, so the type of the refusal shows which check came first.
  bad["clusterId"] = "nope";
  bad["sinceTime"] = "yesterday";
  const json refused = refusal("k8s_fetch_pod_logs", {{"params", bad}});
  EXPECT_EQ(refused["type"], "Command");
  EXPECT_TRUE(refused["message"].get<std::string>().starts_with("invalid sinceTime: ")) << refused;
}

// Read in binary so that the comparison is byte for byte, line endings included.
std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(K8sLive, ExportPodLogs) {
  standin().api().append_log("shop", "web-1", "web", "alpha one\nbeta two\nalpha three\n");
  const auto target = work_.path() / "out.log";
  // The path is a link to a private file: the link stays and the file it
  // names keeps its bits.
  const auto real = work_.path() / "real.log";
  std::ofstream(real) << "an older export";
  // Owner-only bits, which a newly created file would normally not have; an export that swapped in
  // a new file without copying them would be noticed.
  std::filesystem::permissions(real, std::filesystem::perms(0600));
  // The link's target is relative and therefore resolved from the directory that holds the link.
  std::filesystem::create_symlink("real.log", target);
  auto export_args = [&](json option) {
    return json{{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"podName", "web-1"},
                {"savePath", target.string()}, {"option", std::move(option)}};
  };
  // The lines' times as the export writes them: in UTC, "+00:00".
  std::vector<std::string> lines;
  const json fetched = json::parse(runtime_.resolved_text(
      "k8s_fetch_pod_logs",
      {{"params", {{"clusterId", kLiveCluster}, {"namespace", "shop"}, {"podName", "web-1"}, {"timestamps", true}}}}));
  for (const auto& line : fetched["lines"])
    lines.push_back(core::k8s::format_timestamp(*core::k8s::try_parse_rfc3339(line["timestamp"].get<std::string>())));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(runtime_.resolved_text("k8s_export_pod_logs",
                                   export_args({{"format", "text"}, {"filter", json::array({"ALPHA", false, false})}})),
            "null");
  EXPECT_EQ(file_text(target), lines[0] + " [stdout] alpha one\n" + lines[2] + " [stdout] alpha three\n");
  const auto query = standin().requests().back().query;
  // No tail was given, so 200 lines are requested.
  EXPECT_EQ(query, "tailLines=200&timestamps=true");

  EXPECT_EQ(runtime_.resolved_text("k8s_export_pod_logs",
                                   export_args({{"format", "json"}, {"tail", "2"}, {"since", "2020-01-01T00:00:00.5+02:00"}})),
            "null");
  const std::string doc = file_text(target);
  const json parsed = json::parse(doc);
  // The export time cannot be known in advance, so it is taken from the file itself. The rest is
  // compared as text, which also fixes the key order and the absence of spaces.
  const std::string head = "{\"pod\":\"web-1\",\"exported_at\":" + json(parsed["exported_at"]).dump() + ",\"filter\":null,\"entries\":[";
  EXPECT_EQ(doc, head + "{\"timestamp\":\"" + lines[1] + "\",\"stream\":\"stdout\",\"message\":\"beta two\"},"
                 "{\"timestamp\":\"" + lines[2] + "\",\"stream\":\"stdout\",\"message\":\"alpha three\"}]}");
  EXPECT_EQ(standin().requests().back().query, "sinceTime=2019-12-31T22%3A00%3A00Z&tailLines=2&timestamps=true");
  // The new content has to arrive in the file behind the link, with the link still a link and the
  // permission bits unchanged.
  EXPECT_TRUE(std::filesystem::is_symlink(target));
  EXPECT_EQ(file_text(real), doc);
  EXPECT_EQ(std::filesystem::status(real).permissions(), std::filesystem::perms(0600));

  // A body cut midway: the text, the old file whole, no temporary left.
  const std::string before = file_text(target);
  Fault cut;
  cut.path = "/api/v1/namespaces/shop/pods/web-1/log";
  // The log's body breaks off partway, after the request itself has succeeded, so the failure
  // comes while lines are being read.
  cut.cut_after = 20;
  cut.times = 1;
  standin().add_fault(cut);
  const auto failed = runtime_.call("k8s_export_pod_logs", export_args({{"format", "text"}}));
  EXPECT_FALSE(failed.resolved);
  // This command reports failures as a plain string, not as an object with a type, so the answer
  // is parsed straight into text.
  EXPECT_TRUE(json::parse(failed.text).get<std::string>().starts_with("Failed to read k8s log line: ")) << failed.text;
  EXPECT_EQ(file_text(target), before);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(work_.path())) ++files;
  // The link and the file it names; a temporary file left behind would be the third.
  EXPECT_EQ(files, 2u);

  const struct {
    json args;
    std::string text;
  } refused[] = {
      {export_args({{"format", "text"}, {"filter", {{"keyword", "("}, {"case_sensitive", true}, {"use_regex", true}}}}),
       "Invalid regex: "},
      {[&] { auto a = export_args({{"format", "text"}}); a["savePath"] = (work_.path() / "no/such/x.log").string(); return a; }(),
       "Failed to create file: "},
      {[&] { auto a = export_args({{"format", "text"}}); a["podName"] = "ghost"; return a; }(), "Failed to open log stream: "},
      {[&] { auto a = export_args({{"format", "text"}}); a["clusterId"] = "nope"; return a; }(), "Cluster not found: nope"},
  };
  for (const auto& c : refused) {
    const auto answer = runtime_.call("k8s_export_pod_logs", c.args);
    ASSERT_FALSE(answer.resolved);
    EXPECT_TRUE(json::parse(answer.text).get<std::string>().starts_with(c.text)) << answer.text;
  }
  // The export does not create missing directories on the way to its path.
  EXPECT_FALSE(std::filesystem::exists(work_.path() / "no"));
}

}  // namespace
}  // namespace tidewharf::gui::commands::k8s
