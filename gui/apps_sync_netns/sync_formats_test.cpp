#include <gtest/gtest.h>

#include <thread>

#include "gui/apps_sync_netns/sync_harness.hpp"

namespace tidewharf::testing {
namespace {

using nlohmann::json;

// Picks the progress objects of one stage, in stream order. Payloads whose progress is null, such
// as a final report, are passed over. The key itself must be present, because operator[] on a
// const json does not add a missing one.
std::vector<json> stages(const std::vector<json>& frames, const std::string& stage) {
  std::vector<json> out;
  for (const auto& p : payloads(frames)) {
    if (!p["progress"].is_null() && p["progress"]["stage"] == stage) out.push_back(p["progress"]);
  }
  return out;
}

TEST(AppsSync, OwnCatalogueIsReplacedThenAnsweredNotModified) {
  SyncHarness h;
  h.plain.route("/own.json", CatalogRoute{.answer = {.body = own_catalog({own_entry("b", "Beta"), own_entry("a", "Alpha")})},
                                          .etag = "\"v1\"",
                                          .last_modified = "Mon, 01 Jan 2024 00:00:00 GMT"});
  const std::string id = h.add_source(h.plain.base() + "/own.json", "tidewharf");
  const auto first = h.sync_one(id);
  EXPECT_EQ(report_of(first), (json{{"imported", 2}, {"skipped", 0}, {"failed", 0}}));
  EXPECT_EQ(stages(first, "importing").size(), 1u);
  EXPECT_EQ(first.back()["type"], "end");
  // The catalogue lists Beta before Alpha, so finding Alpha first shows that the list is sorted by
  // name and not kept in download order.
  const json templates = h.ok("list_source_templates", {{"sourceId", id}});
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[0]["name"], "Alpha");
  auto row = h.source(id);
  EXPECT_EQ(row.etag, "\"v1\"");
  EXPECT_EQ(row.last_modified, "Mon, 01 Jan 2024 00:00:00 GMT");
  EXPECT_TRUE(row.last_success_at && !row.sync_error);

  // The stored validators go out with this request and the answer is 304: the single payload is
  // the report, with no progress before it. Zero imported means nothing was replaced, so the
  // templates from the first sync must still be there.
  const auto second = h.sync_one(id);
  EXPECT_EQ(payloads(second).size(), 1u);
  EXPECT_EQ(report_of(second), (json{{"imported", 0}, {"skipped", 0}, {"failed", 0}}));
  const auto log = h.plain.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].header("if-none-match"), "");
  EXPECT_EQ(log[1].header("if-none-match"), "\"v1\"");
  EXPECT_EQ(log[1].header("if-modified-since"), "Mon, 01 Jan 2024 00:00:00 GMT");
  EXPECT_EQ(h.ok("list_source_templates", {{"sourceId", id}}), templates);

  // Validators stored without templates: downloaded in full.
  const std::string fresh = h.add_source(h.plain.base() + "/own.json", "tidewharf");
  // This source has the server's current ETag but no templates. Sending the ETag would bring a 304
  // and leave the source empty, so the sync must leave the header out.
  auto stored = h.source(fresh);
  stored.etag = "\"v1\"";
  h.store_source(stored);
  EXPECT_EQ(report_of(h.sync_one(fresh))["imported"], 2);
  EXPECT_EQ(h.plain.requests().back().header("if-none-match"), "");
}

TEST(AppsSync, PortainerStackFilesAreFetchedAndFailuresDropped) {
  SyncHarness h;
  const std::string repo = "https://" + h.tls.host();
  // One plain container and two stacks. Only the stacks need a file fetched, which is why the
  // resolving total below is 2 and not 3.
  const json payload = json::array({
      {{"type", 1}, {"title", "Web"}, {"image", "nginx:latest"}},
      {{"type", 3}, {"title", "Good Stack"}, {"repository", {{"url", repo + "/o/good"}, {"stackfile", "stack.yml"}}}},
      {{"type", 3}, {"title", "Gone"}, {"repository", {{"url", repo + "/o/gone"}, {"stackfile", "stack.yml"}}}},
  });
  h.tls.route("/o/good/HEAD/stack.yml", FeedAnswer{.body = "services: {app: {image: busybox}}\n"});
  h.plain.route("/p.json", CatalogRoute{.answer = {.body = payload.dump()}, .etag = "\"p\""});
  const std::string id = h.add_source(h.plain.base() + "/p.json", "portainer-v2");
  const auto frames = h.sync_one(id);
  EXPECT_EQ(report_of(frames), (json{{"imported", 2}, {"skipped", 1}, {"failed", 0}}));
  const auto resolving = stages(frames, "resolving");
  ASSERT_EQ(resolving.size(), 2u);
  EXPECT_EQ(resolving[1], (json{{"stage", "resolving"}, {"done", 2}, {"total", 2}}));
  const json templates = h.ok("list_source_templates", {{"sourceId", id}});
  ASSERT_EQ(templates.size(), 2u);
  EXPECT_EQ(templates[0]["name"], "Good Stack");
  EXPECT_EQ(templates[0]["kind"], "stack");
  EXPECT_EQ(templates[0]["composeContent"], "services: {app: {image: busybox}}\n");
  // A partly dropped catalogue keeps no validators, so it comes in full next time.
  EXPECT_EQ(h.source(id).etag, std::nullopt);

  // Both entries are the stack that cannot be fetched. With no stack resolved the sync fails as a
  // whole instead of replacing the catalogue with nothing.
  const json stacks = json::array({payload[2], payload[2]});
  h.plain.route("/stacks.json", FeedAnswer{.body = stacks.dump()});
  const std::string failing = h.add_source(h.plain.base() + "/stacks.json", "portainer-v2");
  const auto failed = h.sync_one(failing);
  const std::string text = "all 2 stack template(s) failed to resolve; keeping previous catalog";
  EXPECT_EQ(error_of(failed), "Other error: json parse error: " + text);
  EXPECT_EQ(report_of(failed), json());
  EXPECT_EQ(h.source(failing).sync_error, text);
}

TEST(AppsSync, RepositoryArchivesOverTls) {
  SyncHarness h;
  const std::string casaos = tar_gz({{"Apps/web/docker-compose.yml",
                                      "services: {web: {image: nginx}}\nx-casaos: {title: {en_us: Web}}\n"},
                                     {"README.md", "x"}});
  h.tls.route("/store/apps/tar.gz/refs/heads/main",
              CatalogRoute{.answer = {.body = casaos, .chunk_size = 64}, .etag = "\"c1\""});
  // The trailing slash and ".git" must be dropped before the archive address is built:
  // /store/apps.git/ is fetched as /store/apps/tar.gz/refs/heads/main.
  const std::string store = h.add_source("https://" + h.tls.host() + "/store/apps.git/", "casaos");
  const auto frames = h.sync_one(store);
  EXPECT_EQ(report_of(frames), (json{{"imported", 1}, {"skipped", 0}, {"failed", 0}}));
  const auto downloads = stages(frames, "downloading");
  ASSERT_FALSE(downloads.empty());
  // Progress counts the compressed bytes received, so the last frame must match the size of the
  // archive and not that of its unpacked files.
  EXPECT_EQ(downloads.back()["receivedBytes"], casaos.size());
  EXPECT_EQ(downloads.back()["totalBytes"], casaos.size());
  EXPECT_EQ(h.source(store).etag, "\"c1\"");
  EXPECT_EQ(h.ok("list_source_templates", {{"sourceId", store}})[0]["name"], "Web");
  // The stored ETag goes with the next request; the answer is 304.
  EXPECT_EQ(report_of(h.sync_one(store))["imported"], 0);
  EXPECT_EQ(h.tls.requests().back().header("if-none-match"), "\"c1\"");

  // Any other host: the "/archive/" form, from master once main is missing.
  auto settings = gui::commands::apps_sync_settings();
  settings.hosts.github_web_host = "github.invalid";
  gui::commands::set_apps_sync_settings(settings);
  const std::string compose = tar_gz({{"web/compose.yml", "services: {web: {image: nginx}}\n"}});
  // A chunked answer carries no Content-Length, so the total size is unknown and totalBytes is
  // null in the progress frames.
  h.tls.route("/o/compose/archive/master.tar.gz", FeedAnswer{.body = compose, .form = FeedAnswer::Form::Chunked});
  const std::string repo = h.add_source("https://" + h.tls.host() + "/o/compose", "compose-repo");
  const auto master = h.sync_one(repo);
  EXPECT_EQ(report_of(master), (json{{"imported", 1}, {"skipped", 0}, {"failed", 0}}));
  EXPECT_EQ(stages(master, "downloading").back()["totalBytes"], nullptr);
  const auto log = h.tls.requests();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2].target, "/o/compose/archive/main.tar.gz");
  EXPECT_EQ(log.back().target, "/o/compose/archive/master.tar.gz");

  // Neither branch exists here; the error names master because it is the last one tried.
  const std::string missing = h.add_source("https://" + h.tls.host() + "/o/none", "compose-repo");
  EXPECT_EQ(error_of(h.sync_one(missing)), "Other error: json parse error: branch master not found");
}

TEST(AppsSync, RecordedFailures) {
  SyncHarness h;
  const std::string limit_doc = own_catalog({own_entry("a", "A")});
  h.plain.route("/503", FeedAnswer{.status = 503, .body = "busy"});
  // The six bytes {"x":" take indexes 0 to 5, so the lone 0xE9 is at index 6, the position given
  // in the recorded error.
  h.plain.route("/latin1", FeedAnswer{.body = "{\"x\":\"\xe9\"}"});
  h.plain.route("/empty", FeedAnswer{.body = own_catalog({})});
  // The limit is 26214400 bytes (25 * 1024 * 1024), and this body is one byte over. With its
  // length announced it gets the "response too large" text; the chunked one below has no length to
  // check and is stopped by the bytes read, with the "archive too large" text.
  h.plain.route("/big-sized", FeedAnswer{.body = std::string(26214401, ' ')});
  h.plain.route("/big-chunked", FeedAnswer{.body = std::string(26214401, ' '), .form = FeedAnswer::Form::Chunked});
  // Spaces after the document keep it valid JSON while filling the body to exactly the limit,
  // which must still be accepted.
  h.plain.route("/exact", FeedAnswer{.body = limit_doc + std::string(26214400 - limit_doc.size(), ' ')});
  struct Case {
    std::string url;
    std::string recorded;  // empty: the sync succeeds
  };
  const std::string backslash = "https://" + h.tls.host() + "\\@" + h.loopback.host() + "/o/r";
  const std::vector<Case> cases = {
      {h.plain.base() + "/503", "HTTP 503 Service Unavailable"},
      {h.plain.base() + "/latin1", "invalid utf-8 in response body: invalid utf-8 sequence from index 6"},
      {h.plain.base() + "/empty", "catalog returned no usable templates; keeping previous catalog"},
      {h.plain.base() + "/big-sized", "response too large: > 26214400 bytes"},
      {h.plain.base() + "/big-chunked", "archive too large: > 26214400 bytes"},
      {h.plain.base() + "/exact", ""},
      {"http://127.1:" + h.loopback.host().substr(10) + "/x",
       "refusing to fetch from private/loopback host: http://127.1:" + h.loopback.host().substr(10) + "/x"},
  };
  for (const auto& c : cases) {
    const std::string id = h.add_source(c.url, "tidewharf");
    const auto frames = h.sync_one(id);
    const auto row = h.source(id);
    if (c.recorded.empty()) {
      EXPECT_EQ(report_of(frames)["imported"], 1) << c.url;
      continue;
    }
    EXPECT_EQ(row.sync_error, c.recorded) << c.url;
    // A failed sync still records when it ran; only the stopped one further down leaves this field
    // empty.
    EXPECT_TRUE(row.last_synced_at) << c.url;
    EXPECT_EQ(error_of(frames), "Other error: json parse error: " + c.recorded) << c.url;
  }

  // A format the sync does not know still downloads, then records it.
  const std::string odd = h.add_source(h.plain.base() + "/empty", "tidewharf");
  auto row = h.source(odd);
  // The format is changed in the stored row, past the command that adds sources. The stream and
  // the row then carry different texts: the general one goes to the caller, the one naming the
  // format is kept.
  row.format = "odd";
  h.store_source(row);
  EXPECT_EQ(error_of(h.sync_one(odd)), "Other error: unsupported source format");
  EXPECT_EQ(h.source(odd).sync_error, "unknown format odd");

  // Checked on one host, asked of another: the archive request never
  // reaches the loopback listener.
  h.loopback.route("/o/r/archive/main.tar.gz", FeedAnswer{.body = tar_gz({})});
  const std::string tricked = h.add_source(backslash, "compose-repo");
  const auto frames = h.sync_one(tricked);
  EXPECT_TRUE(h.loopback.requests().empty());
  EXPECT_NE(error_of(frames).find("refusing to fetch from private/loopback host: https://"), std::string::npos)
      << error_of(frames);
  EXPECT_TRUE(h.source(tricked).sync_error);
}

TEST(AppsSync, StoppedDownloadRecordsNothing) {
  SyncHarness h;
  h.tls.route("/o/slow/archive/main.tar.gz",
              FeedAnswer{.body = std::string(4 << 20, 'x'), .form = FeedAnswer::Form::Trickled, .chunk_size = 16384});
  auto settings = gui::commands::apps_sync_settings();
  settings.hosts.github_web_host = "github.invalid";
  gui::commands::set_apps_sync_settings(settings);
  const std::string id = h.add_source("https://" + h.tls.host() + "/o/slow", "compose-repo");
  // Called directly because h.sync waits for an end or error frame, and a stopped stream sends no
  // end frame.
  EXPECT_EQ(h.ok("sync_template_source", {{"id", id}, {"channel", "channel:slow"}}), nullptr);
  auto channel = h.runtime.channel("channel:slow");
  // Stopping only after a downloading frame makes sure that the transfer is under way; the 4 MiB
  // body is trickled so that it is still running then.
  ASSERT_TRUE(channel->wait_for([](const std::string& m) { return m.find("downloading") != std::string::npos; },
                                std::chrono::seconds(20)));
  EXPECT_EQ(h.ok("stop_stream", {{"scope", "apps-sync"}, {"id", id}}), nullptr);
  // Missing frames cannot be waited for, so this pause gives a late report or end frame time to
  // arrive before the check.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (const auto& m : channel->messages()) {
    // The opening brace matters: it matches a real report object but not a null report in a
    // progress payload.
    EXPECT_EQ(m.find("\"report\":{"), std::string::npos) << m;
    EXPECT_EQ(m.find("\"end\""), std::string::npos) << m;
  }
  const auto row = h.source(id);
  EXPECT_FALSE(row.last_synced_at);
  EXPECT_FALSE(row.sync_error);
}

TEST(AppsSync, SyncAllCountsEnabledSources) {
  SyncHarness h;
  // Two of the three entries share the id "a", so this source gives 2 imported and 1 skipped.
  h.plain.route("/dup.json", FeedAnswer{.body = own_catalog({own_entry("a", "A"), own_entry("a", "A2"), own_entry("b", "B")})});
  h.plain.route("/503", FeedAnswer{.status = 503, .body = ""});
  const std::string good = h.add_source(h.plain.base() + "/dup.json", "tidewharf", "1 good");
  const std::string bad = h.add_source(h.plain.base() + "/503", "tidewharf", "2 bad");
  const std::string off = h.add_source(h.plain.base() + "/dup.json", "tidewharf", "3 off");
  h.ok("update_template_source", {{"id", off}, {"enabled", false}});
  const auto frames = h.sync("sync_all_template_sources", json::object());
  // The built-in Portainer source is on and its host unknown here: it fails too.
  EXPECT_EQ(report_of(frames), (json{{"imported", 2}, {"skipped", 1}, {"failed", 2}}));
  // Failing sources are counted in the report and do not turn the stream into an error, so it
  // still closes with an end frame.
  EXPECT_EQ(frames.back()["type"], "end");
  EXPECT_EQ(h.source(bad).sync_error, "HTTP 503 Service Unavailable");
  EXPECT_FALSE(h.source(off).last_synced_at);
  EXPECT_TRUE(h.source(good).last_success_at);
  EXPECT_TRUE(h.source("portainer-community").sync_error);
  EXPECT_FALSE(h.source("casaos-appstore").last_synced_at);

  // Disabled, a source is still synchronised by its id.
  EXPECT_EQ(report_of(h.sync_one(off))["imported"], 2);
  // An unknown id is reported on the stream: h.sync expects the command itself to resolve with
  // null even here.
  EXPECT_EQ(error_of(h.sync_one("no-such-source")), "Not found: template source");
}

}  // namespace
}  // namespace tidewharf::testing
