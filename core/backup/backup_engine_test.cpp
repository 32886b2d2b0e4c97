// Backup targets and archive previews against the test engine: host paths
// are judged through real helper containers.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "core/backup/backup_helper.hpp"
#include "core/backup/engine_steps.hpp"
#include "core/backup/backup_preview.hpp"
#include "core/backup/backup_targets.hpp"
#include "core/container/engine_test_support.hpp"
#include "core/engine/container_calls.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"
#include "testing/scripted_engine.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::core::backup {
namespace {

using container::client_of;
using container::Removed;

using error::CoreApiError;
using nlohmann::json;
using testing::run_async;

// The process id keeps test processes that share an engine apart; within one process, the caller's
// word has to tell the names apart.
std::string unique(const std::string& what) { return "tw-c2b-" + what + "-" + std::to_string(::getpid()); }

// The helper containers that mount a path below `dir`: none may be left
// behind by the calls under test (other tests' helpers do not count).
std::size_t helpers_under(const testing::TestEngine& engine, const std::filesystem::path& dir) {
  // all=true includes stopped containers, so a helper that has exited but was not removed is found
  // too. The filter keeps containers labelled tidewharf.backup=true.
  auto reply = testing::engine_request(
      engine, "GET", "/containers/json?all=true&filters=%7B%22label%22%3A%5B%22tidewharf.backup%3Dtrue%22%5D%7D");
  std::size_t count = 0;
  for (const auto& c : json::parse(reply.body)) {
    for (const auto& m : c.value("Mounts", json::array())) {
      // Counts mounts, so a helper with two matching mounts adds two. The callers only compare the
      // result with 0.
      if (m.value("Source", "").rfind(dir.string(), 0) == 0) ++count;
    }
  }
  return count;
}

TEST(BackupTargets, ProbesEveryBindMountWithAHelper) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "data");
  std::ofstream(dir / "file.txt") << "content";
  const std::string name = unique("targets");
  Removed cleanup{client, {name}};
  const std::string volume = unique("vol");
  // The binds cover the cases to be told apart: a folder, a read-only file, one named volume at
  // two places and a system path.
  json config = {{"Image", testing::kTestImage},
                 {"Cmd", {"true"}},
                 {"HostConfig",
                  {{"Binds", {(dir / "data").string() + ":/data", (dir / "file.txt").string() + ":/f:ro", volume + ":/v",
                              volume + ":/v2", "/proc:/host-proc:ro"}}}}};
  run_async(engine::create_container_raw(client, name, std::nullopt, config));

  // The container has been created but not started, so the targets must be found without it
  // running.
  auto targets = run_async(inspect_backup_targets(client, name));
  ASSERT_EQ(targets.volumes.size(), 1u);  // mounted twice, listed once
  EXPECT_EQ(targets.volumes[0].name, volume);
  EXPECT_EQ(targets.volumes[0].status, "ok");
  // Five binds come down to one volume and three bind mounts, because the two volume binds are
  // reported apart from the host paths.
  ASSERT_EQ(targets.bind_mounts.size(), 3u);
  const auto& data = targets.bind_mounts[0];
  EXPECT_EQ(data.kind, ipc::BindMountKind::Directory);
  EXPECT_TRUE(data.included);
  // The command line reads the status as a string.
  EXPECT_EQ(data.status, "ok");
  // The folder was created empty.
  EXPECT_EQ(data.size_bytes, 0u);
  EXPECT_EQ(targets.bind_mounts[1].kind, ipc::BindMountKind::File);
  EXPECT_TRUE(targets.bind_mounts[1].read_only);
  // A mount that is not backed up stays in the list, with the reason after "skipped:", instead of
  // being dropped.
  EXPECT_EQ(targets.bind_mounts[1].status, "skipped:file-mount");
  EXPECT_EQ(targets.bind_mounts[2].status, "skipped:system-path");
  // The index counts bind mounts only: /proc is the fifth bind but the third bind mount, hence 2.
  EXPECT_EQ(targets.bind_mounts[2].index, 2u);
  EXPECT_EQ(helpers_under(engine, dir.path()), 0u);
  testing::engine_request(engine, "DELETE", "/volumes/" + volume + "?force=true");

  EXPECT_THROW(run_async(inspect_backup_targets(client, unique("absent"))), CoreApiError);
}

// The export stream of a backup: a stream that breaks ends the wait at once
// with the engine's error (the token is not waited for), and the token ends
// a stream that holds.
TEST(BackupEngineSteps, ABrokenStreamFailsAtOnceAndTheTokenEndsAHeldOne) {
  // Both bodies hold 1000 bytes against a declared 100000, so neither stream can end normally. The
  // second reply's extra flag marks the stream that is held open instead of cut.
  testing::ScriptedEngine scripted({{"GET /images/cut/get", {200, std::string(1000, 'x'), 100000}},
                                    {"GET /images/held/get", {200, std::string(1000, 'y'), 100000, true}}});
  engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
  // failure stays empty when the stream ends normally and also when the time limit below runs out,
  // so asserting on it catches both.
  struct Outcome {
    std::size_t bytes = 0;
    std::optional<CoreApiError> failure;
  };
  auto read_all = [&](const std::string& image, bool cancel_soon) {
    boost::asio::io_context io;
    auto strand = boost::asio::make_strand(io.get_executor());
    // Token, timer and coroutine share one strand, so the cancel handler cannot run at the same
    // moment as the reading code.
    auto token = std::make_shared<JobToken>(strand);
    Outcome outcome;
    boost::asio::co_spawn(
        strand,
        [&]() -> boost::asio::awaitable<void> {
          engine::EngineRequest request{.method = "GET", .target = "/images/" + image + "/get"};
          auto reader = co_await open_engine_body(client, std::move(request));
          // Created after the body is open, so the 300 ms leave time for the first 1000 bytes and
          // the cancel arrives during the wait for more.
          boost::asio::steady_timer soon(strand, std::chrono::milliseconds(300));
          // Armed for the held stream only. In the cut case nothing cancels the token, so the
          // error there has to come from the stream itself.
          if (cancel_soon) soon.async_wait([token](boost::system::error_code) { token->cancel(); });
          try {
            // An empty result means the stream ended normally; a broken stream or a cancelled
            // token leaves the loop by an exception.
            while (auto piece = co_await next_item_or_cancelled(reader, *token, "Backup cancelled")) {
              outcome.bytes += piece->size();
            }
          } catch (const CoreApiError& e) {
            // Copied out so that it can be checked on the test's own stack after the io_context
            // has stopped.
            outcome.failure = e;
          }
        },
        boost::asio::detached);
    // Returns as soon as no work is left, or after 60 seconds, so a wait that hangs becomes a
    // failed assertion instead of a stuck test.
    io.run_for(std::chrono::seconds(60));
    return outcome;
  };
  const Outcome cut = read_all("cut", false);
  // The bytes that came before the break are still delivered; the error follows them.
  EXPECT_EQ(cut.bytes, 1000u);
  ASSERT_TRUE(cut.failure) << "the broken stream was not reported";
  EXPECT_EQ(cut.failure->kind(), CoreApiError::Kind::Docker);
  const Outcome held = read_all("held", true);
  ASSERT_TRUE(held.failure) << "the token did not end the wait";
  // Kind Other together with the caller's own text tells a cancellation from an engine failure,
  // which was Docker above.
  EXPECT_EQ(held.failure->kind(), CoreApiError::Kind::Other);
  EXPECT_STREQ(held.failure->what(), "Backup cancelled");
}

TEST(BackupHelper, ExecCollectsBothStreamsAndFailsOnExitCode) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  const std::string name = unique("exec");
  Removed cleanup{client, {name}};
  // The long sleep keeps the container running, since an exec is possible only in a running
  // container.
  run_async(engine::create_container_raw(client, name, std::nullopt,
                                         {{"Image", testing::kTestImage}, {"Cmd", {"sleep", "300"}}}));
  run_async(engine::start_container_raw(client, name));
  EXPECT_EQ(run_async(exec_and_collect_output(client, name, {"echo", "out"})), "out\n");
  // Text on the error stream is ordinary output as long as the exit code is 0.
  EXPECT_EQ(run_async(exec_and_collect_output(client, name, {"sh", "-c", "echo err >&2"})), "err\n");
  EXPECT_EQ(run_async(exec_and_collect_output(client, name, {"true"})), "");
  try {
    // With a non-zero exit code the collected output becomes the error text, trimmed at both ends:
    // "  failed  " and its newline give "failed".
    run_async(exec_and_collect_output(client, name, {"sh", "-c", "echo '  failed  ' >&2; exit 3"}));
    ADD_FAILURE();
  } catch (const CoreApiError& e) {
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Other);
    EXPECT_STREQ(e.what(), "failed");
  }
}

// Writes the manifest and then the configuration, the two entries a preview needs, into a
// gzip-compressed tar. The documents are passed as JSON values, so a test can vary one member
// without editing text.
void write_backup(const std::filesystem::path& path, const json& manifest, const json& config) {
  archive* a = archive_write_new();
  archive_write_set_format_gnutar(a);
  archive_write_add_filter_gzip(a);
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  // Both pairs are built from std::string so that they have one type, as a braced list in a
  // range-for requires.
  for (const auto& [name, data] : {std::pair{std::string("manifest.json"), manifest.dump(2)},
                                   std::pair{std::string("config.json"), config.dump(2)}}) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    // Must be known before the header is written, because the header precedes the data.
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// bind_mounts is always empty here, so bind mounts that a preview reports must come from the
// container configuration's Binds, not from the manifest.
json manifest_for(const std::string& container, unsigned version, json volumes = json::array()) {
  return {{"version", version},       {"tidewharf_version", "0.1.0"}, {"created_at", "2024-01-01T00:00:00+00:00"},
          {"container_name", container}, {"container_id", "abc"},       {"image", "tidewharf-test:latest"},
          {"paused_during_backup", false}, {"volumes", volumes},       {"bind_mounts", json::array()}};
}

TEST(BackupPreview, ReportsProbesConflictsAndSuggestion) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  testing::TempDir dir;
  std::filesystem::create_directories(dir / "empty");
  std::filesystem::create_directories(dir / "full");
  // A dot file is the only content, so a probe whose listing leaves out hidden names would wrongly
  // call this folder empty.
  std::ofstream(dir / "full" / ".hidden") << "x";
  const std::string name = unique("preview");
  const std::string volume = unique("pvol");
  const std::string network = unique("pnet");
  Removed cleanup{client, {name, name + "-restored"}};
  // Occupies both the archived name and its first "-restored" form, which pushes the suggestion on
  // to "-restored-2".
  for (const auto& n : {name, name + "-restored"}) {
    run_async(engine::create_container_raw(client, n, std::nullopt, {{"Image", testing::kTestImage}, {"Cmd", {"true"}}}));
  }
  testing::engine_request(engine, "POST", "/volumes/create", json{{"Name", volume}}.dump());
  // The live network has a label that the archived one lacks, while the driver is the same in
  // both. Labels must therefore be reported as mismatched and the driver must not.
  testing::engine_request(engine, "POST", "/networks/create",
                          json{{"Name", network}, {"Driver", "bridge"}, {"Labels", {{"k", "v"}}}}.dump());

  // "gone" is never created, so the three binds stand for an empty, a filled and a missing target,
  // in the order checked below.
  const json container = {
      {"Name", "/" + name},
      {"HostConfig",
       {{"Binds", {(dir / "empty").string() + ":/e", (dir / "full").string() + ":/f", (dir / "gone").string() + ":/g"}},
        {"PortBindings", {{"80/tcp", {{{"HostIp", ""}, {"HostPort", "18080"}}}}}}}}};
  const json archived_network = {{"Driver", "bridge"}};
  const auto archive_path = dir / "backup.tar.gz";
  // One volume and one network exist on the engine and the others do not, so the conflict and
  // warning lists have to pick out just the existing ones.
  write_backup(archive_path, manifest_for(name, 2, {{{"name", volume}, {"status", "ok"}, {"size_bytes", 1}},
                                                    {{"name", unique("no-vol")}, {"status", "ok"}, {"size_bytes", 1}}}),
               {{"container", container}, {"networks", {{network, archived_network}, {unique("no-net"), archived_network}}}});

  auto preview = run_async(preview_backup(client, archive_path.string()));
  EXPECT_TRUE(preview.container_name_conflict);
  EXPECT_EQ(preview.suggested_name, name + "-restored-2");
  EXPECT_EQ(preview.volume_conflicts, std::vector<std::string>{volume});
  ASSERT_EQ(preview.network_warnings.size(), 1u);
  EXPECT_EQ(preview.network_warnings[0].name, network);
  const auto& fields = preview.network_warnings[0].mismatched_fields;
  EXPECT_NE(std::find(fields.begin(), fields.end(), "labels"), fields.end());
  EXPECT_EQ(std::find(fields.begin(), fields.end(), "driver"), fields.end());
  ASSERT_EQ(preview.bind_mounts.size(), 3u);
  EXPECT_EQ(preview.bind_mounts_binds_count, 3u);
  EXPECT_EQ(preview.bind_mounts[0].target_probe.result, ipc::TargetProbe::empty());
  EXPECT_EQ(preview.bind_mounts[1].target_probe.result, ipc::TargetProbe::non_empty());
  EXPECT_EQ(preview.bind_mounts[2].target_probe.result, ipc::TargetProbe::missing())
      << tidewharf::json::to_value(preview.bind_mounts[2].target_probe).dump();
  // The host port is text in the configuration and becomes the number 18080; port 80 and "tcp"
  // come from splitting the key "80/tcp".
  EXPECT_EQ(preview.port_bindings, (std::vector<ipc::PortMapping>{{"", 18080, 80, "tcp"}}));
  EXPECT_TRUE(preview.port_conflicts.empty());
  EXPECT_EQ(preview.manifest.container_name, name);
  auto value = tidewharf::json::to_value(preview);
  // The probe result is a tagged object of its own, which is why "result" appears at two levels of
  // the JSON.
  EXPECT_EQ(value["bindMounts"][0]["targetProbe"]["result"], json({{"result", "empty"}}));
  EXPECT_EQ(helpers_under(engine, dir.path()), 0u);  // every helper removed

  // The cleanup list holds container names only, so the volume and the network are deleted here.
  testing::engine_request(engine, "DELETE", "/volumes/" + volume + "?force=true");
  testing::engine_request(engine, "DELETE", "/networks/" + network);
}

TEST(BackupPreview, RefusalsBeforeTheEngineIsAsked) {
  TIDEWHARF_REQUIRE_ENGINE(engine);
  auto client = client_of(engine);
  testing::TempDir dir;
  const auto v3 = dir / "v3.tar.gz";
  // The container is null here, yet the error expected below is about the version, so the version
  // has to be judged before the configuration matters.
  write_backup(v3, manifest_for(unique("v3"), 3), {{"container", nullptr}, {"networks", json::object()}});
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"relative.tar.gz", "invalid param: archivePath must be an absolute path"},
      {v3.string(), "invalid param: backup format version 3 is not supported"},
  };
  for (const auto& c : cases) {
    try {
      run_async(preview_backup(client, c.path));
      ADD_FAILURE() << c.path;
    } catch (const CoreApiError& e) {
      EXPECT_EQ(e.kind(), CoreApiError::Kind::InvalidParam);
      // what() returns a C string, but comparing it with a std::string compares the text and not
      // the pointers.
      EXPECT_EQ(e.what(), c.message);
    }
  }
  // No bind mounts: the preview works without a helper, the name is free.
  const auto plain = dir / "plain.tar.gz";
  const std::string free_name = unique("free");
  // Version 1 is older than the current format and still has to be accepted.
  write_backup(plain, manifest_for(free_name, 1), {{"container", json::object()}, {"networks", json::object()}});
  auto preview = run_async(preview_backup(client, plain.string()));
  EXPECT_FALSE(preview.container_name_conflict);
  // Without a conflict the archived name is suggested as it is, with no "-restored" added.
  EXPECT_EQ(preview.suggested_name, free_name);
  EXPECT_TRUE(preview.bind_mounts.empty());
}

TEST(BackupPreview, NameSuggestionSkipsEveryTakenCandidate) {
  // "web" is not in the set, yet the answer is a suffixed name: suggest_free_name tries only
  // derived names, and whether the original is free is for its caller to find out. The order is
  // web-restored, then -2, then -3.
  std::set<std::string> taken = {"web-restored", "web-restored-2"};
  auto suggestion = run_async(suggest_free_name("web", [&](const std::string& c) -> boost::asio::awaitable<bool> {
    co_return taken.count(c) > 0;
  }));
  EXPECT_EQ(suggestion, "web-restored-3");
}

// An engine without the helper image and without a registry: whether the
// pull is refused at once or fails inside its progress stream, the error
// names the image it needed before the engine's own words.
TEST(BackupHelper, AnOfflinePullNamesTheHelperImage) {
  const std::string offline = "Get \"https://registry.invalid/v2/\": dial tcp: lookup registry.invalid: no such host";
  // The engine can refuse with status 500 and a message, or answer 200 and put an error record in
  // the line-by-line progress. The second form shows that the status alone does not prove a pull
  // succeeded.
  const ::tidewharf::testing::ScriptedEngine::Reply replies[] = {
      {500, json{{"message", offline}}.dump()},
      {200, json{{"status", "Pulling from library/alpine"}}.dump() + "\n" + json{{"error", offline}}.dump() + "\n"},
  };
  for (const auto& reply : replies) {
    ::tidewharf::testing::ScriptedEngine scripted({{"POST /images/create", reply}});
    engine::EngineClient client(engine::EngineEndpoint::unix_socket(scripted.socket_path()));
    try {
      run_async(ensure_helper_image(client));
      // Reached only if the call returns normally, so a swallowed pull error fails the test.
      ADD_FAILURE() << "no helper image and no pull, yet no error";
    } catch (const CoreApiError& e) {
      // Still the engine's failure on the wire, whatever the text says.
      EXPECT_EQ(e.kind(), CoreApiError::Kind::Docker);
      EXPECT_EQ(e.code(), "docker_error");
      EXPECT_EQ(std::string(e.what()),
                "backups need the helper image alpine:latest on the engine, and it could not be pulled: " + offline);
    }
  }
}

TEST(BackupHelper, DataMountRules) {
  // The same flag value gives a read-only mount for a volume but a writable one for a host path.
  EXPECT_EQ(build_helper_data_mount({HelperMountSource::Kind::Volume, "v"}, true),
            json({{"AutoRemove", true}, {"Binds", {"v:/data:ro"}}}));
  // In Docker, a Binds entry creates a missing host folder, while a bind under Mounts is refused
  // when its source is missing. For a host path the flag chooses between the two, and the Mounts
  // form is read-only.
  EXPECT_EQ(build_helper_data_mount({HelperMountSource::Kind::HostPath, "/p"}, true),
            json({{"AutoRemove", true}, {"Binds", {"/p:/data"}}}));
  EXPECT_EQ(build_helper_data_mount({HelperMountSource::Kind::HostPath, "/p"}, false),
            json({{"AutoRemove", true},
                  {"Mounts", {{{"Target", "/data"}, {"Source", "/p"}, {"Type", "bind"}, {"ReadOnly", true}}}}}));
  // The trailing newline of the command's output must not spoil the match.
  EXPECT_EQ(bind_mount_kind_from_stat("directory\n"), ipc::BindMountKind::Directory);
  EXPECT_EQ(bind_mount_kind_from_stat("regular file"), ipc::BindMountKind::File);
  // stat words a file of zero bytes differently, and that wording is not treated as "regular
  // file".
  EXPECT_EQ(bind_mount_kind_from_stat("regular empty file"), ipc::BindMountKind::Other);
}

}  // namespace
}  // namespace tidewharf::core::backup
