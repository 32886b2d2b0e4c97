/*
 * Drives the bundle commands against a real container engine and checks what lands in the zip
 * file. The fixture commits an image, creates a network and a two-member compose stack, and asks
 * for the connection's host id, which its requests then carry. A test starts a run through the
 * command runtime, collects the channel's frames until one of type "end" or "error", then reads
 * the zip back and compares its entries with the manifest and the engine. Other tests disturb one
 * thing first, such as a database table, a container, a network or the save path, and check how
 * the run records or reports it.
 */
#include "gui/commands/diagnostic/diagnostic.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include <SQLiteCpp/Database.h>

#include "core/db/baseline.hpp"
#include "core/db/gui_database.hpp"
#include "core/time_series/store.hpp"
#include "gui/commands/command_call_test_support.hpp"
#include "gui/services/diagnostic/orchestrator.hpp"
#include "gui/services/diagnostic/zip_test_support.hpp"
#include "testing/paths.hpp"
#include "testing/run_command.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::gui::commands {
namespace {

namespace fs = std::filesystem;
using diag_zip = services::diagnostic::test_support::ZipEntry;
using services::diagnostic::test_support::read_zip;
using ::tidewharf::testing::engine_request;

// Three distinct values, so that a plain text search over the whole bundle shows which secret got
// through.
constexpr const char* kDbPassword = "db-pass-5f1e";
constexpr const char* kApiToken = "api-token-77aa";
constexpr const char* kNpmToken = "npm-token-c0de";

nlohmann::json json_of(const std::string& text) { return nlohmann::json::parse(text); }

// A stack labelled by hand: "db" running with secrets in its environment,
// a named volume, a bind and a network of its own, on an image whose build
// set a secret; "worker" stopped.
class DiagnosticBundleTest : public test_support::EngineCommandTest {
 protected:
  void SetUp() override {
    EngineCommandTest::SetUp();
    // A skip raised inside the base SetUp only leaves that function, so this one has to stop by
    // itself before it touches the engine.
    if (IsSkipped()) return;
    runtime_.ctx.app = std::make_shared<::tidewharf::testing::RecordingAppHandle>(data_.path(), std::nullopt);
    // The connection key names the socket; the sampler's host id stays
    // "LOCALHOST".
    host_ = json_of(runtime_.resolved_text("get_current_host_id", nlohmann::json::object())).get<std::string>();
    // The process id keeps the engine objects of test processes running at the same time apart.
    // TearDown rebuilds the same names from this prefix.
    project_ = "twdiag" + std::to_string(::getpid());
    // Creates the tables that the sample insert and the dropped-table test rely on.
    core::db::run_db_migrations(data_ / "tidewharf.db");
    fs::create_directories(data_ / "bind");
    // The image: ENV set by a step that is not its last.
    const std::string base = create_plain("base");
    // The token enters with the first commit and the second adds only a label. The final image
    // therefore carries the secret in its inherited configuration, not in its last step.
    const std::string first = "ENV NPM_TOKEN=" + std::string(kNpmToken);
    auto committed = engine_request(*engine_, "POST",
                                    "/commit?container=" + base + "&repo=" + project_ + "-img&tag=step1&changes=" +
                                        encode(first));
    ASSERT_EQ(committed.status, 201) << committed.body;
    // This container exists only to be committed again, so it must be made from the step1 tag and
    // after that commit has succeeded.
    const std::string step1 = create_plain("step1", project_ + "-img:step1");
    auto last = engine_request(*engine_, "POST",
                               "/commit?container=" + step1 + "&repo=" + project_ + "-img&tag=latest&changes=" +
                                   encode("LABEL stage=last"));
    ASSERT_EQ(last.status, 201) << last.body;
    image_ = project_ + "-img:latest";
    auto network = engine_request(*engine_, "POST", "/networks/create",
                                  nlohmann::json{{"Name", project_ + "-net"}}.dump());
    ASSERT_EQ(network.status, 201) << network.body;
    network_id_ = json_of(network.body).value("Id", "");
    // Two variables are secrets and PATH is not, so both sides of redaction are covered. The first
    // bind names a volume and the second a host folder, which the bundle treats differently.
    db_ = create_member("db", true,
                        {{"Env", {std::string("DB_PASSWORD=") + kDbPassword, std::string("API_TOKEN=") + kApiToken,
                                  "PATH=/bin:/usr/bin"}},
                         {"HostConfig",
                          {{"Binds", {project_ + "-vol:/data", (data_ / "bind").string() + ":/srv"}},
                           {"NetworkMode", project_ + "-net"}}}});
    // Created but not started, so it has no output and no stored samples.
    worker_ = create_member("worker", false, nlohmann::json::object());
  }
  // The base teardown goes first, because the engine refuses to delete a volume that a container
  // still refers to. Answers to the deletions are ignored, as a failed setup may have left some of
  // these objects uncreated.
  void TearDown() override {
    EngineCommandTest::TearDown();
    if (!engine_) return;
    engine_request(*engine_, "DELETE", "/volumes/" + project_ + "-vol?force=true");
    engine_request(*engine_, "DELETE", "/networks/" + project_ + "-net");
    for (const char* tag : {"latest", "step1"}) {
      engine_request(*engine_, "DELETE", "/images/" + project_ + "-img:" + tag + "?force=true");
    }
  }

  // Percent-encodes a value for the query string of /commit. "ENV A=b" becomes "ENV%20A%3Db";
  // unencoded, the space would break the request line.
  static std::string encode(const std::string& text) {
    std::string out;
    // Read as unsigned because isalnum is undefined for negative values, which a plain char can
    // hold for bytes above 127.
    for (unsigned char c : text) {
      if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
        out += static_cast<char>(c);
      } else {
        // Room for the percent sign, two hex digits and the terminating null.
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        out += buf;
      }
    }
    return out;
  }

  // Creates a container that is not started here, enough for a commit. The id goes into created_
  // as well as to the caller.
  std::string create_plain(const std::string& suffix, const std::string& image = ::tidewharf::testing::kTestImage) {
    auto created = engine_request(*engine_, "POST", "/containers/create?name=" + project_ + "-" + suffix,
                                  nlohmann::json{{"Image", image}, {"Cmd", {"true"}}}.dump());
    EXPECT_EQ(created.status, 201) << created.body;
    // A reply without an Id yields an empty string; the status check above reports the failure but
    // does not stop the test.
    const std::string id = json_of(created.body).value("Id", "");
    created_.push_back(id);
    return id;
  }

  // The labels alone make the container a member of the stack; no compose tool is involved. The
  // command writes one line to each output stream and then sleeps, so the log stays at two lines
  // while a test reads it.
  std::string create_member(const std::string& service, bool start, nlohmann::json extra) {
    nlohmann::json body = {{"Image", image_},
                           {"Cmd", {"sh", "-c", "echo first line; echo second line >&2; sleep 300"}},
                           {"Labels",
                            {{"com.docker.compose.project", project_},
                             {"com.docker.compose.project.working_dir", "/work/" + project_},
                             {"com.docker.compose.service", service}}}};
    // update replaces whole top-level keys and does not merge them: an extra holding "Labels"
    // would remove the compose labels set above.
    body.update(extra);
    auto created = engine_request(*engine_, "POST", "/containers/create?name=" + project_ + "-" + service, body.dump());
    EXPECT_EQ(created.status, 201) << created.body;
    const std::string id = json_of(created.body).value("Id", "");
    created_.push_back(id);
    if (start) EXPECT_EQ(engine_request(*engine_, "POST", "/containers/" + id + "/start").status, 204);
    return id;
  }

  nlohmann::json request(const std::string& save, bool redact, nlohmann::json target = nullptr) {
    // A null target stands for the whole stack; tests about a single container pass their own.
    if (target.is_null()) target = {{"kind", "composeStack"}, {"projectName", project_}};
    return {{"hostId", host_},       {"target", target},   {"window", "last15m"},
            {"redactEnv", redact},   {"savePath", save},   {"overwrite", false}};
  }

  // Starts a run and waits for its closing frame: all frames.
  std::vector<nlohmann::json> run(const nlohmann::json& req, const std::string& channel) {
    start(req, channel);
    return frames_until_closed(channel);
  }

  // The command answers once the run is registered, so "null" says nothing about the bundle's
  // outcome. That comes with the closing frame.
  void start(const nlohmann::json& req, const std::string& channel) {
    auto answer = runtime_.call("create_diagnostic_bundle", {{"request", req}, {"channel", channel}});
    EXPECT_TRUE(answer.resolved) << answer.text;
    EXPECT_EQ(answer.text, "null");
  }

  std::vector<nlohmann::json> frames_until_closed(const std::string& channel) {
    // Frames of other types do not end the wait. Afterwards the channel's messages are parsed from
    // the first on, so a caller that looked at the channel earlier still gets the complete
    // sequence.
    auto ch = runtime_.channel(channel);
    const bool closed = ch->wait_for(
        [](const std::string& m) {
          const auto type = json_of(m).value("type", "");
          return type == "end" || type == "error";
        },
        std::chrono::seconds(90));
    EXPECT_TRUE(closed) << "no closing frame";
    std::vector<nlohmann::json> frames;
    for (const auto& m : ch->messages()) frames.push_back(json_of(m));
    return frames;
  }

  ::tidewharf::testing::TempDir data_{"tw-diag"};
  // host_ is the connection key that requests must carry, project_ the stack's name and the prefix
  // of the engine objects, and the last three are engine ids.
  std::string host_, project_, image_, network_id_, db_, worker_;
};

// Returns a reference into the given vector. Passing read_zip(...) directly works only while the
// result is used within the same full expression.
const diag_zip& entry(const std::vector<diag_zip>& entries, const std::string& name) {
  for (const auto& e : entries) {
    if (e.name == name) return e;
  }
  // An exception fails the running test at once, which a missing entry should do, since there is
  // no content to return.
  throw std::runtime_error("no entry " + name);
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The redaction marker cannot follow itself that closely without three further
// stars.
std::size_t occurrences(const std::string& text, const std::string& word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

TEST_F(DiagnosticBundleTest, AStackBecomesOneRedactedBundleWithItsManifest) {
  const fs::path save = data_ / "out" / "bundle.zip";
  // The sampler stores under the connection's host id, not its key.
  {
    SQLite::Database db = core::db::connect_gui_database(data_ / "tidewharf.db");
    core::time_series::StatsSample sample;
    sample.host_id = "LOCALHOST";
    sample.container_id = db_;
    // One minute back lies well inside the fifteen-minute window that request() asks for.
    sample.ts = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()) -
                std::chrono::seconds(60);
    sample.cpu_percent = 12.5;
    core::time_series::insert_raw_samples(db, {sample});
  }
  auto frames = run(request(save.string(), true), "channel:diag");
  ASSERT_FALSE(frames.empty());
  // Sequence numbers start at 0 and rise by one, so a lost or reordered frame shows up here.
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].value("seq", -1), static_cast<int>(i));
  EXPECT_EQ(frames.back().value("type", ""), "end") << frames.back().dump();
  // The two containers are db and the stopped worker: a stack's members count whether they run or
  // not.
  EXPECT_EQ(frames.front()["payload"], (nlohmann::json{{"phase", "started"}, {"totalContainers", 2}}));
  // The summary is the last data frame, directly before "end".
  const nlohmann::json completed = frames[frames.size() - 2]["payload"];
  EXPECT_EQ(completed.value("phase", ""), "completed");

  const auto entries = read_zip(save);
  const std::string db = project_ + "-db", worker = project_ + "-worker";
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  // The order is part of the check: manifest first, then the system file, three files for each
  // container with db before worker, and events last, nine entries in all.
  const std::vector<std::string> expected = {
      "manifest.json",       "system.json",       db + "/inspect.json",     db + "/logs.txt",
      db + "/stats.json",    worker + "/inspect.json", worker + "/logs.txt", worker + "/stats.json",
      "events.json"};
  EXPECT_EQ(names, expected);
  EXPECT_TRUE(services::diagnostic::test_support::unzip_tests_good(save));
  // All entries share one timestamp, whatever time their collection took.
  for (const auto& e : entries) EXPECT_EQ(e.mtime, entries[0].mtime) << e.name;

  const std::string manifest_text = entry(entries, "manifest.json").content;
  const nlohmann::json manifest = json_of(manifest_text);
  // The parsed object keeps its keys sorted, so dumping it again reproduces the text only if the
  // bundle wrote it in that form.
  EXPECT_EQ(manifest_text, nlohmann::json(manifest).dump(2)) << "sorted keys, two spaces, no newline";
  // The manifest does not list itself: nine entries give eight files, and files[i - 1] belongs to
  // entries[i].
  EXPECT_EQ(manifest["files"].size(), entries.size() - 1);
  // The completed frame, unlike that list, counts the manifest too, so the sum starts with its
  // size.
  std::uint64_t total = manifest_text.size();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_EQ(manifest["files"][i - 1]["zipPath"], entries[i].name);
    EXPECT_EQ(manifest["files"][i - 1]["sizeBytes"], entries[i].content.size()) << entries[i].name;
    total += entries[i].content.size();
  }
  EXPECT_EQ(completed["manifest"]["fileCount"], entries.size());
  EXPECT_EQ(completed["manifest"]["totalSizeBytes"], total);
  EXPECT_EQ(manifest["target"]["containerNames"], (nlohmann::json{db, worker}));
  // The window closes at the moment the manifest names as its own creation.
  EXPECT_EQ(manifest["window"]["endAt"], manifest["generatedAt"]);

  std::string all;
  std::size_t redacted = 0;
  for (const auto& e : entries) {
    all += e.content;
    // Only the inspect files are counted. A variable inherited from the image appears in the
    // image's configuration and again in the container's, and each appearance adds one.
    if (e.name.ends_with("/inspect.json")) redacted += occurrences(e.content, "***REDACTED***");
  }
  // Covers the whole bundle, so a secret left in the logs, events or manifest would fail as well.
  for (const char* secret : {kDbPassword, kApiToken, kNpmToken}) EXPECT_EQ(all.find(secret), std::string::npos);
  EXPECT_EQ(manifest["redactedEnvKeyCount"], redacted);
  const nlohmann::json db_inspect = json_of(entry(entries, db + "/inspect.json").content);
  // The value is replaced while the name stays, so a reader can still see which variable was set.
  EXPECT_NE(db_inspect["image"]["Config"]["Env"].dump().find("NPM_TOKEN=***REDACTED***"), std::string::npos);
  EXPECT_NE(db_inspect["container"]["Config"]["Env"].dump().find("PATH=/bin:/usr/bin"), std::string::npos);
  EXPECT_TRUE(db_inspect["volumes"].contains(project_ + "-vol"));
  // A host folder has no volume to inspect; its path stays as a key with a null value.
  EXPECT_TRUE(db_inspect["volumes"][(data_ / "bind").string()].is_null());
  EXPECT_TRUE(db_inspect["networks"].contains(project_ + "-net"));

  const std::string logs = entry(entries, db + "/logs.txt").content;
  EXPECT_NE(logs.find("first line\n"), std::string::npos) << logs;
  EXPECT_NE(logs.find("second line\n"), std::string::npos) << logs;
  EXPECT_EQ(logs.substr(0, 2), "20") << "each line starts with the engine's timestamp";
  // Byte for byte what the engine's own client prints for the same window.
  int status = -1;
  // The start is taken from the manifest so that both reads cover the same window, and 2>&1 merges
  // the container's error stream as the bundle does. The container only sleeps after its two
  // lines, so nothing new appears between the reads.
  const std::string docker_logs = ::tidewharf::testing::run_command(
      "docker -H " + engine_->docker_host + " logs --timestamps --since " +
          manifest["window"]["startAt"].get<std::string>() + " --tail 500 " + db_ + " 2>&1",
      &status);
  EXPECT_EQ(status, 0) << docker_logs;
  EXPECT_EQ(logs, docker_logs);

  // The stored sample is found; without one the live snapshot stands in,
  // noted.
  const nlohmann::json stats = json_of(entry(entries, db + "/stats.json").content);
  EXPECT_EQ(stats["granularity"], "raw");
  ASSERT_EQ(stats["samples"].size(), 1u) << stats.dump();
  EXPECT_EQ(stats["samples"][0]["cpuPercent"], 12.5);
  EXPECT_TRUE(stats["fallback_snapshot"].is_null());
  // No sample was stored for the worker, which is why it takes the other path and why the manifest
  // holds exactly one note.
  const nlohmann::json worker_stats = json_of(entry(entries, worker + "/stats.json").content);
  EXPECT_TRUE(worker_stats["fallback_snapshot"].is_object()) << worker_stats.dump();
  EXPECT_EQ(manifest["notes"],
            (nlohmann::json{"stats.json: no time series samples for 15m window; using live snapshot"}));
  const nlohmann::json events = json_of(entry(entries, "events.json").content);
  // The events are filtered by the project, and the stated count must agree with the list.
  EXPECT_EQ(events["source"], "event_storage");
  EXPECT_EQ(events["filter"]["compose_project"], project_);
  EXPECT_EQ(events["count"], events["events"].size());
  // The partial file beside the destination must be gone once the run has ended.
  EXPECT_FALSE(fs::exists(save.string() + ".part"));
}

TEST_F(DiagnosticBundleTest, AFailingSamplesQueryIsRecordedAndNoLiveReadingTaken) {
  {
    SQLite::Database db = core::db::connect_gui_database(data_ / "tidewharf.db");
    // Without its table the query fails outright, which is a different case from a query that
    // finds no rows: here an error is recorded and no snapshot replaces the samples.
    db.exec("DROP TABLE stats_samples_raw");
  }
  const fs::path save = data_ / "dropped.zip";
  const nlohmann::json target = {{"kind", "container"}, {"containerId", db_}};
  auto frames = run(request(save.string(), true, target), "channel:dropped");
  ASSERT_EQ(frames.back().value("type", ""), "end") << frames.back().dump();
  const auto entries = read_zip(save);
  const nlohmann::json manifest = json_of(entry(entries, "manifest.json").content);
  const std::string file = project_ + "-db/stats.json";
  bool found = false;
  for (const auto& e : manifest["errors"]) {
    if (e["file"] != file) continue;
    found = true;
    // rfind with position 0 tests for a prefix. What follows it is the database's own wording,
    // which the test leaves open.
    EXPECT_EQ(e["reason"].get<std::string>().rfind(
                  "query_samples: Other error: Failed to prepare time-series query: ", 0),
              0u)
        << e.dump();
  }
  EXPECT_TRUE(found) << manifest["errors"].dump();
  EXPECT_TRUE(json_of(entry(entries, file).content)["fallback_snapshot"].is_null());
  // The note about a live snapshot belongs to the fallback, which was not taken.
  EXPECT_EQ(manifest["notes"], nlohmann::json::array());
}

TEST_F(DiagnosticBundleTest, AContainerRemovedAfterListingIsRecordedAsVanished) {
  // Called once the run has its list of containers, so the deletion falls between listing and
  // inspection every time instead of depending on timing.
  services::diagnostic::set_targets_resolved_hook([this](const std::vector<std::string>&) {
    engine_request(*engine_, "DELETE", "/containers/" + worker_ + "?force=true");
  });
  const fs::path save = data_ / "vanished.zip";
  auto frames = run(request(save.string(), true), "channel:vanished");
  // Reset before the first ASSERT, which would return early: the hook captures this and would
  // otherwise outlive the fixture.
  services::diagnostic::set_targets_resolved_hook(nullptr);
  ASSERT_EQ(frames.back().value("type", ""), "end") << frames.back().dump();
  const auto entries = read_zip(save);
  const std::string worker = project_ + "-worker";
  // The vanished container keeps its three files, with placeholders, so the layout of the bundle
  // does not change.
  const nlohmann::json inspect = json_of(entry(entries, worker + "/inspect.json").content);
  EXPECT_EQ(inspect["error"], "container vanished");
  EXPECT_TRUE(inspect.contains("attempted_at"));
  EXPECT_FALSE(inspect.contains("reason"));
  EXPECT_EQ(entry(entries, worker + "/logs.txt").content,
            "*** container unavailable: skipped logs collection ***\n");
  const nlohmann::json stats = json_of(entry(entries, worker + "/stats.json").content);
  EXPECT_EQ(stats, (nlohmann::json{{"error", "container unavailable: skipped stats collection"},
                                   {"samples", nlohmann::json::array()},
                                   {"fallback_snapshot", nullptr}}));
  const nlohmann::json manifest = json_of(entry(entries, "manifest.json").content);
  // Only errors of the worker's own files are compared, in manifest order. The inspect entry gives
  // the cause, and the other two say that they were skipped because of it.
  std::vector<std::pair<std::string, std::string>> worker_errors;
  for (const auto& e : manifest["errors"]) {
    if (e["file"].get<std::string>().rfind(worker + "/", 0) == 0) worker_errors.emplace_back(e["file"], e["reason"]);
  }
  const std::vector<std::pair<std::string, std::string>> expected = {
      {worker + "/inspect.json", "container vanished"},
      {worker + "/logs.txt", "container unavailable: inspect failed"},
      {worker + "/stats.json", "container unavailable: inspect failed"}};
  EXPECT_EQ(worker_errors, expected);
}

TEST_F(DiagnosticBundleTest, ANetworkGoneAfterTheContainersInspectIsRecorded) {
  // A stopped container keeps naming a network that has since been removed.
  const std::string gone = project_ + "-gone";
  auto network = engine_request(*engine_, "POST", "/networks/create", nlohmann::json{{"Name", gone}}.dump());
  ASSERT_EQ(network.status, 201) << network.body;
  // Never started, the container has no endpoint on the network, so the engine lets the network go
  // while the container's settings still name it.
  auto created = engine_request(*engine_, "POST", "/containers/create?name=" + project_ + "-lost",
                                nlohmann::json{{"Image", ::tidewharf::testing::kTestImage},
                                               {"Cmd", {"true"}},
                                               {"HostConfig", {{"NetworkMode", gone}}}}
                                    .dump());
  ASSERT_EQ(created.status, 201) << created.body;
  const std::string lost = json_of(created.body).value("Id", "");
  created_.push_back(lost);
  ASSERT_EQ(engine_request(*engine_, "DELETE", "/networks/" + gone).status, 204);

  const fs::path save = data_ / "gone.zip";
  auto frames = run(request(save.string(), true, {{"kind", "container"}, {"containerId", lost}}), "channel:gone");
  ASSERT_EQ(frames.back().value("type", ""), "end") << frames.back().dump();
  const auto entries = read_zip(save);
  const std::string label = project_ + "-lost";
  const nlohmann::json inspect = json_of(entry(entries, label + "/inspect.json").content);
  // The missing network keeps its key and holds an error object in place of its details.
  ASSERT_TRUE(inspect["networks"].contains(gone)) << inspect["networks"].dump();
  const std::string failure = inspect["networks"][gone].value("error", "");
  EXPECT_FALSE(failure.empty()) << inspect["networks"].dump();
  const nlohmann::json manifest = json_of(entry(entries, "manifest.json").content);
  ASSERT_EQ(manifest["errors"].size(), 1u) << manifest["errors"].dump();
  // The location names the file and the member within it, as in
  // "x-lost/inspect.json:networks.x-gone", since the file as a whole was written.
  EXPECT_EQ(manifest["errors"][0]["file"], label + "/inspect.json:networks." + gone);
  EXPECT_EQ(manifest["errors"][0]["reason"], "inspect_network: " + failure);
  // The engine's not-found status has to stay visible in the recorded text.
  EXPECT_NE(failure.find("404"), std::string::npos) << failure;
  // The rest of the container is collected as usual.
  EXPECT_EQ(inspect["container"].value("Id", ""), lost);
}

TEST_F(DiagnosticBundleTest, RunsForTwoHostIdsGoOnSideBySide) {
  // A second name for the same engine socket is a second connection key.
  const fs::path alias = data_ / "alias.sock";
  // The host id contains the socket path, so a link to the same socket is enough to get a
  // different id without a second engine.
  fs::create_symlink(engine_->socket_path, alias);
  const fs::path first = data_ / "host-a.zip", second = data_ / "host-b.zip";
  start(request(first.string(), true), "channel:host-a");
  auto ch = runtime_.channel("channel:host-a");
  // Any first frame will do: it shows that run a is under way before the connection is switched
  // beneath it.
  ASSERT_TRUE(ch->wait_for([](const std::string&) { return true; }, std::chrono::seconds(30)));
  runtime_.use_engine(alias.string());
  const std::string other =
      json_of(runtime_.resolved_text("get_current_host_id", nlohmann::json::object())).get<std::string>();
  EXPECT_EQ(other, "LOCALHOST:" + alias.string());
  nlohmann::json req = request(second.string(), true);
  // request() fills in the first connection's id, which the run would refuse as a host mismatch
  // now that another client is active.
  req["hostId"] = other;
  auto b = run(req, "channel:host-b");
  // The first run may have closed long before this call; its frames are still in the channel's
  // message list.
  auto a = frames_until_closed("channel:host-a");
  // Neither run replaced the other: each closes with its own end frame.
  ASSERT_EQ(a.back().value("type", ""), "end") << a.back().dump();
  ASSERT_EQ(b.back().value("type", ""), "end") << b.back().dump();
  EXPECT_EQ(json_of(entry(read_zip(first), "manifest.json").content)["hostId"], host_);
  EXPECT_EQ(json_of(entry(read_zip(second), "manifest.json").content)["hostId"], other);
}

// The counterpart of the redaction test: the secrets do reach the bundle when left alone, so their
// absence there is the work of redaction.
TEST_F(DiagnosticBundleTest, WithoutRedactionTheSecretsStay) {
  const fs::path save = data_ / "plain.zip";
  const nlohmann::json target = {{"kind", "container"}, {"containerId", db_}};
  auto frames = run(request(save.string(), false, target), "channel:plain");
  ASSERT_EQ(frames.back().value("type", ""), "end") << frames.back().dump();
  std::string all;
  for (const auto& e : read_zip(save)) all += e.content;
  for (const char* secret : {kDbPassword, kApiToken, kNpmToken}) EXPECT_NE(all.find(secret), std::string::npos);
}

TEST_F(DiagnosticBundleTest, FailingRunsCloseTheirChannelWithOneErrorFrame) {
  const fs::path existing = data_ / "existing.zip";
  std::ofstream(existing) << "mine";
  // The parent of this path is a regular file, so no folder can be made for it.
  const fs::path under_file = existing / "b.zip";
  struct Case {
    nlohmann::json request;
    std::string message;
  };
  // Starts from a valid request and changes one field, so each failure has a single cause.
  auto with = [&](const char* key, nlohmann::json value) {
    nlohmann::json r = request((data_ / "x.zip").string(), true);
    r[key] = std::move(value);
    return r;
  };
  // "LOCALHOST:" becomes "localhost:", which must be refused: host ids are compared with regard to
  // case.
  std::string lower_host = host_;
  for (char& c : lower_host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // A folder as the save path counts as an existing destination. In the last case the project
  // exists but its label says /work/..., so the working directory alone rules its containers out.
  const std::vector<Case> cases = {
      {with("savePath", "relative.zip"), "Other error: save path must be absolute: relative.zip"},
      {with("savePath", data_.path().string()), "Other error: destination already exists: " + data_.path().string()},
      {with("savePath", existing.string()), "Other error: destination already exists: " + existing.string()},
      {with("hostId", lower_host), "Other error: host mismatch: expected " + lower_host + ", active client is " + host_},
      {with("target", {{"kind", "container"}, {"containerId", "no-such-container"}}),
       "Other error: target not found: no-such-container"},
      {with("target", {{"kind", "composeStack"}, {"projectName", project_ + "-none"}}),
       "Other error: stack has no containers: " + project_ + "-none"},
      {with("target", {{"kind", "composeStack"}, {"projectName", project_}, {"workingDir", "/elsewhere"}}),
       "Other error: stack has no containers: " + project_},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // A channel for each case keeps the frames of one run out of the next one's check.
    auto frames = run(cases[i].request, "channel:fail" + std::to_string(i));
    ASSERT_FALSE(frames.empty());
    const nlohmann::json& last = frames.back();
    EXPECT_EQ(last.value("type", ""), "error") << last.dump();
    EXPECT_EQ(last["payload"].value("code", ""), "other_error");
    EXPECT_EQ(last["payload"].value("message", ""), cases[i].message);
    // Everything before the closing frame must be data, which rules out a second error frame.
    for (std::size_t f = 0; f + 1 < frames.size(); ++f) EXPECT_EQ(frames[f].value("type", ""), "data");
  }
  // Checked before the overwriting run at the end, which destroys this content: a refused run must
  // leave the file as it was.
  EXPECT_EQ(::tidewharf::testing::read_file(existing), "mine");
  // The save path under a file: its parent cannot be made.
  auto frames = run(with("savePath", under_file.string()), "channel:underfile");
  // Compared by prefix only, because the system's own error text follows the path.
  EXPECT_EQ(frames.back()["payload"].value("message", "").rfind("Other error: save path not writable: " +
                                                                    existing.string() + ": ",
                                                                0),
            0u)
      << frames.back().dump();
  // Overwrite allowed: the existing file is replaced by the bundle.
  nlohmann::json replace = request(existing.string(), true);
  replace["overwrite"] = true;
  frames = run(replace, "channel:replace");
  EXPECT_EQ(frames.back().value("type", ""), "end") << frames.back().dump();
  // Reading it as a zip with entries proves the replacement, as the old text "mine" is no archive.
  EXPECT_FALSE(read_zip(existing).empty());
}

// Whether `folder` becomes empty within a few seconds.
bool empties(const fs::path& folder) {
  // A hundred polls, 100 ms apart, give up after about ten seconds.
  for (int i = 0; i < 100; ++i) {
    if (fs::is_empty(folder)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(DiagnosticBundleTest, ADroppedRunLeavesNoStagingFolderAndNoFile) {
  // Each run stages under the temporary folder; this test's own.
  const fs::path temp = data_ / "tmp";
  // The folder has to exist before TMPDIR names it, since looking up the temporary folder fails
  // for a path that is not a directory.
  fs::create_directories(temp);
  ::tidewharf::testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  const fs::path first = data_ / "first.zip", second = data_ / "second.zip", stopped = data_ / "stopped.zip";

  // A second run for the host replaces the first.
  auto answer = runtime_.call("create_diagnostic_bundle",
                              {{"request", request(first.string(), true)}, {"channel", "channel:first"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  // Same scope and host id, hence the same stream key. The first run is deliberately not awaited,
  // so it can still be going when this one takes its place.
  auto frames = run(request(second.string(), true), "channel:second");
  EXPECT_EQ(frames.back().value("type", ""), "end") << frames.back().dump();
  EXPECT_FALSE(read_zip(second).empty());
  // Frames sent before the replacement may be there, but neither "end" nor "error" may follow.
  for (const auto& m : runtime_.channel("channel:first")->messages()) {
    EXPECT_EQ(json_of(m).value("type", ""), "data") << "the replaced run has no closing frame: " << m;
  }
  EXPECT_FALSE(fs::exists(first));

  // stop_stream stops the run of the host.
  answer = runtime_.call("create_diagnostic_bundle",
                         {{"request", request(stopped.string(), true)}, {"channel", "channel:stopped"}});
  ASSERT_TRUE(answer.resolved) << answer.text;
  // Scope and id are the two parts of the key under which the run was registered.
  EXPECT_TRUE(runtime_.call("stop_stream", {{"scope", "diagnostic"}, {"id", host_}}).resolved);
  EXPECT_TRUE(empties(temp)) << "a staging folder stayed";
  // The folder may also have been empty because the run had not staged anything yet. The extra
  // second gives a run that was still alive time to show itself before both checks are made again.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_FALSE(fs::exists(stopped));
  EXPECT_TRUE(fs::is_empty(temp));
  for (const auto& m : runtime_.channel("channel:stopped")->messages()) {
    EXPECT_EQ(json_of(m).value("type", ""), "data") << m;
  }
}

TEST_F(DiagnosticBundleTest, HostIdAndSaveFolderAnswers) {
  // The key is the host's name, a colon and the socket path; the samples are stored under the name
  // alone.
  EXPECT_EQ(host_, "LOCALHOST:" + engine_->socket_path);
  {
    ::tidewharf::testing::ScopedEnv dirs("XDG_CONFIG_HOME", (data_ / "config").string());
    ::tidewharf::testing::ScopedEnv home("HOME", data_.path().string());
    // The configuration folder points to a path that was not created, so no user setting for
    // Downloads is found there and the answer rests on HOME.
    const std::string answer = runtime_.resolved_text("default_diagnostic_save_dir", nlohmann::json::object());
    EXPECT_EQ(answer, nlohmann::json((data_ / "Downloads").string()).dump());
  }
  // A request without a channel or without a field is refused by the shell.
  nlohmann::json req = request((data_ / "never.zip").string(), true);
  // Both calls must be rejected as commands, unlike the failing runs above, which resolve first
  // and report on the channel.
  EXPECT_FALSE(runtime_.call("create_diagnostic_bundle", {{"request", req}}).resolved);
  // The field has no default: leaving it out is an error, not a "false".
  req.erase("overwrite");
  EXPECT_FALSE(runtime_.call("create_diagnostic_bundle", {{"request", req}, {"channel", "channel:x"}}).resolved);
  EXPECT_FALSE(fs::exists(data_ / "never.zip"));
}

}  // namespace
}  // namespace tidewharf::gui::commands
