// The compose editor's commands through the command handler, with the
// docker stand-in recording (and for validation forwarding to the compose
// command line).
#include "gui/commands/compose/compose_editor.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "gui/commands/compose/compose_test_support.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;
using test_support::ComposeCommandTest;
using test_support::eventually;
using test_support::process_ended;

// Builds a fresh folder with stack/compose.yml and a link to it before each test, and offers
// helpers that read what an apply wrote to its channel.
class ComposeEditor : public ComposeCommandTest {
 protected:
  void SetUp() override {
    // Comes before any request is built: key() dereferences the client that connect() stores.
    connect("/run/tw-editor-nowhere.sock");
    std::filesystem::create_directories(dir_ / "stack");
    std::ofstream(dir_ / "stack" / "compose.yml") << "services:\n  web:\n    image: alpine\n";
    // The link sits outside the stack folder, so the recorded arguments show whether the path was
    // resolved.
    std::filesystem::create_symlink(dir_ / "stack" / "compose.yml", dir_ / "linked.yml");
  }
  json request(const std::string& path, json extra = json::object()) {
    // Entries in extra win over the defaults: passing {"hostId", "elsewhere"} replaces the valid
    // key instead of adding a second one.
    json r = {{"hostId", key()}, {"path", path}};
    r.update(extra);
    return r;
  }
  std::string file() const { return (dir_ / "stack" / "compose.yml").string(); }

  static std::vector<json> frames(const std::shared_ptr<::tidewharf::testing::RecordingChannel>& channel) {
    std::vector<json> out;
    // Parses everything received so far on each call, so a polling caller sees new frames.
    for (const auto& m : channel->messages()) out.push_back(json::parse(m));
    return out;
  }
  // The data frames' payloads once the end frame has come.
  static std::vector<json> payloads_to_the_end(const std::shared_ptr<::tidewharf::testing::RecordingChannel>& channel) {
    // The empty test guards back(), which is undefined on an empty vector. A timeout fails the
    // test but still returns the payloads collected, which the callers then count.
    EXPECT_TRUE(eventually([&] { return !frames(channel).empty() && frames(channel).back()["type"] == "end"; }));
    std::vector<json> payloads;
    for (const auto& f : frames(channel)) {
      if (f["type"] == "data") payloads.push_back(f["payload"]);
    }
    return payloads;
  }
  static bool has_kind(const std::shared_ptr<::tidewharf::testing::RecordingChannel>& channel, const std::string& kind) {
    for (const auto& f : frames(channel)) {
      // The type is compared first because frames of other types may have no payload, and reading
      // a missing key of a const json is undefined. This looks once without waiting, so callers
      // expecting a kind to arrive wrap it in eventually.
      if (f["type"] == "data" && f["payload"]["kind"] == kind) return true;
    }
    return false;
  }
};

TEST_F(ComposeEditor, ChecksRefuseBeforeAnythingRuns) {
  const std::string folder = (dir_ / "stack").string();
  struct Case {
    const char* what;
    json request;
    json error;
  };
  // Each request has a single fault, so each message can be tied to one check. The missing file's
  // path contains "..", and the message must repeat it as given, not normalised.
  const std::vector<Case> cases{
      {"another host id", request(file(), {{"hostId", "elsewhere"}}),
       command_error("host mismatch: expected elsewhere, active client is " + key())},
      {"a relative path", request("compose.yml"), command_error("compose file path must be absolute: compose.yml")},
      {"a missing file", request(folder + "/../stack/absent.yml"),
       command_error("compose file not found: " + folder + "/../stack/absent.yml")},
      {"a folder", request(folder), command_error("compose file path must point to a file: " + folder)},
  };
  for (const char* command : {"compose_editor_apply", "compose_editor_validate"}) {
    for (const Case& c : cases) {
      // Both commands get the same arguments, channel included, and must refuse them with
      // identical errors.
      json args = {{"request", c.request}, {"channel", "channel:checks"}};
      EXPECT_EQ(refused(command, args), c.error) << command << ": " << c.what;
    }
  }
  // The engine kind is looked at before the host id.
  set_runtime(Kind::Apple);
  // The request has two faults at once, a wrong host id and an unsupported engine; the message
  // returned reveals which check comes first.
  EXPECT_EQ(refused("compose_editor_apply", {{"request", request(file(), {{"hostId", "elsewhere"}})},
                                             {"channel", "channel:checks"}}),
            command_error("Compose CLI is not supported for the Apple container engine"));
  // The capability query reports the same condition as an ordinary answer, with the refusal's text
  // as its reason.
  EXPECT_EQ(ok("compose_editor_check_capability"),
            (json{{"kind", "runtimeUnsupported"}, {"reason", "Compose CLI is not supported for the Apple container engine"}}));
  // Only local connections, before their runtime context is looked for.
  runtime_.run(state::set_current_connection(
      runtime_.ctx.state, core::host_resolver::DockerClient::tcp("tcp-host", "tcp://10.9.9.9:2375"), "tcp-host"));
  const std::string tcp_key = state::docker_client_key(core::host_resolver::DockerClient::tcp("tcp-host", "tcp://10.9.9.9:2375"));
  // The host id is still the local client's key and no runtime context was stored for the TCP
  // client, so three checks could fail here. The local-only refusal has to win.
  EXPECT_EQ(refused("compose_editor_validate", {{"request", request(file())}}),
            command_error("compose editor only supports local Docker hosts; active host is " + tcp_key));
  EXPECT_EQ(ok("compose_editor_check_capability"), (json{{"kind", "nonLocalHost"}}));
  // Covers all the refusals above: none of them wrote a frame or started docker.
  EXPECT_TRUE(runtime_.channel("channel:checks")->messages().empty());
  EXPECT_TRUE(docker_.calls().empty());
}

TEST_F(ComposeEditor, ValidateJudgesAGoodAndABrokenFile) {
  // Forwarding hands the run to the real compose command line, so the verdict on the file is
  // compose's own.
  docker_.set_script({{"mode", "forward"}});
  EXPECT_EQ(ok("compose_editor_validate", {{"request", request((dir_ / "linked.yml").string())}}),
            (json{{"ok", true}, {"stderr", ""}}));
  // Stops the test here if there was no call, since the next lines index the first one.
  ASSERT_EQ(docker_.calls().size(), 1u);
  // The link is resolved to the file it names.
  EXPECT_EQ(docker_.calls()[0]["argv"], json({"compose", "-f", file(), "config", "--quiet"}));
  EXPECT_EQ(docker_.calls()[0]["DOCKER_HOST"], "unix:///run/tw-editor-nowhere.sock");

  // The bracket is never closed, which makes the file invalid YAML.
  std::ofstream(dir_ / "stack" / "broken.yml") << "services:\n  web:\n    image: [alpine\n";
  // Going through ok() also checks that a broken file resolves the command; the failure is in the
  // answer's fields.
  const json broken = ok("compose_editor_validate",
                         {{"request", request((dir_ / "stack" / "broken.yml").string(),
                                              {{"projectName", "demo"}, {"workingDir", (dir_ / "stack").string()}})}});
  EXPECT_EQ(broken["ok"], false);
  // Only required to be non-empty, because the wording belongs to compose.
  EXPECT_FALSE(broken["stderr"].get<std::string>().empty());
  // The optional flags have fixed places: the project name before -f, the project directory after
  // it, and both before the config subcommand.
  EXPECT_EQ(docker_.calls().back()["argv"],
            json({"compose", "-p", "demo", "-f", (dir_ / "stack" / "broken.yml").string(), "--project-directory",
                  (dir_ / "stack").string(), "config", "--quiet"}));
}

TEST_F(ComposeEditor, ApplyStreamsTheRunsEventsAndItsExitCode) {
  // The script mixes the two pipes, includes a Windows line ending, one line that is no text and a
  // last line without a newline, then exits with 3.
  docker_.set_script(
      {{"mode", "record"},
       {"actions", {{"up", {{"output", json::array({output("stdout", "Creating web\n"), output("stderr", "Started web\r\n"),
                                                    json::array({"stderr", "fffe0a", "hex"}), output("stderr", "after\n"),
                                                    output("stdout", "done")})},
                            {"exit", 3}}}}}});
  const json args = {{"request", request((dir_ / "linked.yml").string(), {{"projectName", "demo"}, {"workingDir", "rel"}})},
                     {"channel", "channel:apply"}};
  // The command answers null whatever the run's outcome; the exit code travels only over the
  // channel.
  EXPECT_EQ(ok("compose_editor_apply", args), nullptr);
  auto channel = runtime_.channel("channel:apply");
  const std::vector<json> payloads = payloads_to_the_end(channel);
  // Five are started, two stdout lines, one stderr line and completed. The "after" line is missing
  // because it follows the one that is no text.
  ASSERT_EQ(payloads.size(), 5u) << json(payloads).dump();
  EXPECT_EQ(payloads.front(), json({{"kind", "started"}}));
  EXPECT_EQ(payloads.back(), (json{{"kind", "completed"}, {"exitCode", 3}}));
  std::vector<json> out, err;
  // Lines of the two pipes may interleave in any order, so they are sorted by kind and compared
  // per pipe; only the first and last events have a fixed place. Writing i + 1 < size avoids
  // subtracting from an unsigned size.
  for (std::size_t i = 1; i + 1 < payloads.size(); ++i) (payloads[i]["kind"] == "stdout" ? out : err).push_back(payloads[i]);
  // "done" had no newline and must still arrive, and stdout is unaffected by the stderr pipe
  // ending early.
  EXPECT_EQ(out, (std::vector<json>{{{"kind", "stdout"}, {"line", "Creating web"}}, {{"kind", "stdout"}, {"line", "done"}}}));
  // A line that is no text ends the forwarding of its pipe.
  EXPECT_EQ(err, (std::vector<json>{{{"kind", "stderr"}, {"line", "Started web"}}}));
  const auto calls = docker_.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0]["argv"], json({"compose", "-p", "demo", "-f", file(), "--project-directory", "rel", "up", "-d"}));
  EXPECT_EQ(calls[0]["DOCKER_HOST"], "unix:///run/tw-editor-nowhere.sock");
  // Once the end frame has been sent, no stream may remain registered under the path as requested,
  // which here is the link and not its target.
  EXPECT_FALSE(runtime_.run(runtime_.ctx.state.stream_registry->is_stream_registered(
      streams::build_stream_key("compose-apply", (dir_ / "linked.yml").string()))));
}

TEST_F(ComposeEditor, AFailedPodmanApplyEndsWithItsExplanation) {
  // The server reports API version 1.41, below the 1.44 that the run is expected to be given at
  // the end of this test.
  set_runtime(Kind::Podman, "1.41");
  docker_.set_script({{"mode", "record"},
                      {"actions", {{"up", {{"output", json::array({output("stderr", "no buildkit session\n")})},
                                           {"exit", 1}}}}}});
  EXPECT_EQ(ok("compose_editor_apply", {{"request", request(file())}, {"channel", "channel:podman"}}), nullptr);
  auto channel = runtime_.channel("channel:podman");
  const std::vector<json> payloads = payloads_to_the_end(channel);
  // Four are started, docker's own stderr line, the added explanation and completed.
  ASSERT_EQ(payloads.size(), 4u) << json(payloads).dump();
  EXPECT_EQ(payloads[1], (json{{"kind", "stderr"}, {"line", "no buildkit session"}}));
  EXPECT_EQ(payloads[2]["kind"], "stderr");
  // The explanation is an extra stderr event placed before completed, so completed stays the last
  // event for the front end.
  EXPECT_TRUE(payloads[2]["line"].get<std::string>().starts_with("Podman's Docker-compatible socket has no BuildKit"));
  EXPECT_EQ(payloads[3], (json{{"kind", "completed"}, {"exitCode", 1}}));
  EXPECT_EQ(docker_.calls().at(0)["DOCKER_API_VERSION"], "1.44");
}

TEST_F(ComposeEditor, ASecondApplyOfThePathAndStopStreamKillTheRun) {
  docker_.set_script(
      {{"mode", "record"}, {"actions", {{"up", {{"output", json::array({output("stdout", "waiting\n")})}, {"hang", true}}}}}});
  const std::string path = file();
  auto apply = [&](const std::string& channel) {
    EXPECT_EQ(ok("compose_editor_apply", {{"request", request(path)}, {"channel", channel}}), nullptr);
  };
  auto stdout_seen = [&](const std::string& channel) {
    // Seeing the line proves that the run is under way, which is needed before its process id is
    // read from the recorded calls.
    return eventually([&] { return has_kind(runtime_.channel(channel), "stdout"); });
  };
  apply("channel:first");
  ASSERT_TRUE(stdout_seen("channel:first"));
  const int first = docker_.calls().at(0)["pid"];
  // Same path, different channel: a running apply is replaced by path, whichever channel it writes
  // to.
  apply("channel:second");
  ASSERT_TRUE(stdout_seen("channel:second"));
  // The old process may take a moment to go, so its end is polled for.
  EXPECT_TRUE(eventually([&] { return process_ended(first); })) << "the first run's docker still runs";
  const int second = docker_.calls().at(1)["pid"];
  // Guards against a replacement that would stop the new run along with the old one.
  EXPECT_FALSE(process_ended(second));

  // The scope and the id together name the stream, the id being the compose file's path.
  EXPECT_EQ(ok("stop_stream", {{"scope", "compose-apply"}, {"id", path}}), nullptr);
  EXPECT_TRUE(eventually([&] { return process_ended(second); })) << "the stopped run's docker still runs";
  // A killed run must not look finished. The check comes after both processes have ended, when
  // neither can still produce an exit code of its own.
  for (const char* channel : {"channel:first", "channel:second"}) {
    EXPECT_FALSE(has_kind(runtime_.channel(channel), "completed")) << channel;
  }
}

TEST_F(ComposeEditor, StackFilesAreCreatedNewAndNamedPlainly) {
  // Two levels that do not exist yet, so a successful create also has to make the parent folders.
  const std::string save = (dir_ / "new" / "deeper").string();
  auto create = [&](const std::string& name, const std::string& folder) {
    // Uses the raw call, since this test expects refusals from some names and success from others.
    return call("compose_editor_create_stack_file",
                {{"request", {{"saveDir", folder}, {"fileName", name}, {"contents", "services: {}\n"}}}});
  };
  // Besides real folders, this covers the empty name, the dot names and a trailing slash, none of
  // which names a file.
  for (const char* name : {"", ".", "..", "sub/compose.yml", "compose.yml/"}) {
    EXPECT_EQ(json::parse(create(name, save).text), command_error("compose file name must not include directories"))
        << name;
  }
  // Only the final ending counts, so "stack.yaml.txt" is refused although it contains .yaml.
  for (const char* name : {"compose.json", "compose", "stack.yaml.txt"}) {
    EXPECT_EQ(json::parse(create(name, save).text), command_error("compose file name must end with .yaml or .yml"))
        << name;
  }
  EXPECT_EQ(json::parse(create("a.yml", "relative/dir").text),
            command_error("stack save directory must be absolute: relative/dir"));
  // All checks come before the folders are made, so a refused request leaves nothing behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "new"));

  // The ending is compared without regard to case, and ".yml" alone is accepted although
  // std::filesystem would give that name no extension.
  for (const char* name : {"Stack.YAML", ".yml"}) {
    auto made = create(name, save);
    ASSERT_TRUE(made.resolved) << made.text;
    EXPECT_EQ(json::parse(made.text), save + "/" + name);
    EXPECT_EQ(::tidewharf::testing::read_file(std::filesystem::path(save) / name), "services: {}\n");
  }
  // The folder exists by now thanks to the creates above; an existing file must be refused and
  // keep its contents.
  std::ofstream(std::filesystem::path(save) / "kept.yml") << "mine\n";
  EXPECT_EQ(json::parse(create("kept.yml", save).text), command_error("A compose file already exists at that path."));
  EXPECT_EQ(::tidewharf::testing::read_file(std::filesystem::path(save) / "kept.yml"), "mine\n");
}

TEST_F(ComposeEditor, TheDefaultStacksFolderIsUnderHomeElseTheTemporaryFolder) {
  {
    ::tidewharf::testing::ScopedEnv home("HOME", (dir_ / "home").string());
    // The home folder does not exist beforehand, so the command has to create the whole chain, not
    // just name it.
    EXPECT_EQ(ok("compose_editor_default_stacks_dir"), (dir_ / "home" / "Tidewharf" / "stacks").string());
    EXPECT_TRUE(std::filesystem::is_directory(dir_ / "home" / "Tidewharf" / "stacks"));
  }
  ::tidewharf::testing::ScopedEnv home("HOME", std::nullopt);
  ::tidewharf::testing::ScopedEnv tmp("TMPDIR", (dir_ / "tmp").string());
  // Unlike the home folder above, the temporary folder is made before the command is asked.
  std::filesystem::create_directories(dir_ / "tmp");
  EXPECT_EQ(ok("compose_editor_default_stacks_dir"), (dir_ / "tmp" / "Tidewharf" / "stacks").string());
}

TEST_F(ComposeEditor, TheCapabilityOfALocalDockerEngineIsTheProbedVersion) {
  EXPECT_EQ(ok("compose_editor_check_capability"), (json{{"kind", "available"}, {"dockerVersion", "2.29.1"}}));
}

}  // namespace
}  // namespace tidewharf::gui::commands
