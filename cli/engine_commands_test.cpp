// The commands end to end: the built program, a daemon it starts, and the
// private test engine behind it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "cli/engine_test_support.hpp"
#include "cli/process_test_support.hpp"
#include "json/writer.hpp"
#include "testing/test_engine.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;
using test::CliHome;
using test::error_line;

using test::EngineCommands;
using test::unique;

// A result that cannot be written (a full device, a closed standard output)
// fails the command instead of passing for success.
TEST_F(EngineCommands, OutputThatCannotBeWrittenIsAnIoError) {
  // The device path accepts the open but fails the writes for lack of space. The empty optional
  // asks for a standard output that is closed from the start.
  for (const auto& target : {std::optional<std::filesystem::path>("/dev/full"),
                             std::optional<std::filesystem::path>()}) {
    SCOPED_TRACE(target ? target->string() : "closed");
    home_.send_stdout_to(target);
    const auto run = home_.run({"container", "list"});
    EXPECT_EQ(run.status, 1) << run.err;
    const auto line = error_line(run);
    EXPECT_EQ(line.value("code", ""), "io_error") << run.err;
    // rfind with position 0 can match only at the very start, so this is a prefix test. The
    // system's own error text follows the prefix and differs between the two targets, so it is
    // left out of the comparison.
    EXPECT_EQ(line.value("message", "").rfind("cannot write to standard output: ", 0), 0u) << run.err;
  }
  // This is an optional holding an empty path, so it is a different request from the empty
  // optional that stood for the closed case in the loop.
  home_.send_stdout_to(std::filesystem::path());
}

// SetUp has already started the daemon with its first call, so the process id read here belongs to
// a running daemon and must be unchanged after further commands.
TEST_F(EngineCommands, RawCallReusesTheDaemonAndTheListPrintsAsTable) {
  const pid_t pid = home_.discovered_pid();
  const auto name = make_container(unique("list"));
  // The listing shows running containers.
  EXPECT_EQ(engine("POST", "/containers/" + name + "/start").status, 204);
  auto listed = ok({"call", "list_container", "{}"});
  EXPECT_EQ(home_.discovered_pid(), pid);
  // The first newline is also the last character, so the whole reply is on one line. Indented JSON
  // would put a newline earlier and fail here.
  EXPECT_EQ(listed.out.find('\n'), listed.out.size() - 1);
  // --pretty does not change what `call` prints.
  auto raw = ok({"--pretty", "call", "list_container", "{}"});
  EXPECT_EQ(raw.out.find('\n'), raw.out.size() - 1);

  auto compact = ok({"container", "list"});
  // Without --pretty the listing is plain JSON. The name is then looked for in the raw text, so
  // the test does not depend on which member holds it.
  const auto summaries = json::parse(compact.out);
  ASSERT_TRUE(summaries.is_array());
  EXPECT_NE(compact.out.find(name), std::string::npos);
  auto pretty = ok({"--pretty", "container", "list"});
  // The header must open the output, with nothing printed before the table.
  EXPECT_EQ(pretty.out.rfind("CONTAINER ID  NAME", 0), 0u) << pretty.out;
  EXPECT_NE(pretty.out.find(name), std::string::npos);
}

// After most steps the state is read straight from the engine through inspect(), so a command that
// only claims success is caught. The order matters: the container is created stopped, must run
// before it can be paused, and must be unpaused before the restart.
TEST_F(EngineCommands, ContainerLifecycle) {
  const auto name = make_container(unique("life"));
  ok({"container", "start", name});
  EXPECT_TRUE(inspect(name)["State"]["Running"].get<bool>());
  ok({"container", "pause", name});
  EXPECT_TRUE(inspect(name)["State"]["Paused"].get<bool>());
  ok({"container", "unpause", name});
  EXPECT_FALSE(inspect(name)["State"]["Paused"].get<bool>());
  // A timeout of 0 asks for no grace period. The container's main process is a plain `sleep`,
  // which does not act on the stop signal as a container's first process, so a longer timeout
  // would be waited out in full.
  ok({"container", "restart", name, "--timeout", "0"});
  ok({"container", "stop", name, "--timeout", "0"});
  EXPECT_FALSE(inspect(name)["State"]["Running"].get<bool>());
  ok({"container", "inspect", name});

  const auto renamed = name + "-b";
  ok({"container", "rename", name, renamed});
  // make_container() registered the old name only, which no longer finds the container after the
  // rename. TearDown ignores the replies to its deletions, so an entry that is already gone does
  // no harm.
  cleanup_.push_back("/containers/" + renamed + "?force=true");
  // inspect() gives a null value for any reply but 200, so null here means that the engine no
  // longer knows the old name.
  EXPECT_TRUE(inspect(name).is_null());

  // This goes through home_.run and not ok(), because ok() would record the expected exit code 1
  // as a failure.
  auto refused = home_.run({"container", "remove", renamed});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(error_line(refused).value("code", ""), "confirmation_required");
  // The refusal must come before anything is deleted, so the engine still has to know the
  // container.
  EXPECT_FALSE(inspect(renamed).is_null());
  ok({"--yes", "container", "remove", renamed});
  EXPECT_TRUE(inspect(renamed).is_null());
}

TEST_F(EngineCommands, VolumesFromCreateToPrune) {
  const auto name = unique("vol");
  // Registered before the creation, so the volume is removed even if a later check ends the test
  // early. When the test removes it itself, the extra deletion finds nothing and its reply is
  // ignored.
  cleanup_.push_back("/volumes/" + name + "?force=true");
  auto created = ok({"volume", "create", name, "--label", "tw.test=1"});
  EXPECT_NE(created.out.find(name), std::string::npos) << created.out;
  EXPECT_EQ(engine("GET", "/volumes/" + name).status, 200);
  auto listed = ok({"--pretty", "volume", "list"});
  EXPECT_NE(listed.out.find(name), std::string::npos);
  // The daemon passes the engine's member names on; the table reads them.
  EXPECT_EQ(listed.out.rfind("VOLUME ", 0), 0u) << listed.out.substr(0, 200);
  ok({"volume", "inspect", name});

  auto refused = home_.run({"volume", "remove", name});
  EXPECT_EQ(error_line(refused).value("code", ""), "confirmation_required");
  // A refused removal must leave the volume in place, which only the engine can confirm.
  EXPECT_EQ(engine("GET", "/volumes/" + name).status, 200);
  ok({"--yes", "volume", "remove", name});
  EXPECT_EQ(engine("GET", "/volumes/" + name).status, 404);

  // A filter narrows the prune but does not replace the confirmation.
  auto prune_refused = home_.run({"volume", "prune", "--filter", "label=tw.test=1"});
  EXPECT_EQ(error_line(prune_refused).value("code", ""), "confirmation_required");
  // The volume of this test carried the label value 1 and is already removed. The confirmed prune
  // asks for the value `none` instead, so it runs the whole path without taking labelled volumes
  // from a test running beside it.
  ok({"--yes", "volume", "prune", "--filter", "label=tw.test=none"});
}

TEST_F(EngineCommands, NetworksFromCreateToRemove) {
  const auto name = unique("net");
  cleanup_.push_back("/networks/" + name);
  ok({"network", "create", name, "--internal"});
  const auto inspected = engine("GET", "/networks/" + name);
  ASSERT_EQ(inspected.status, 200);
  // Read from the engine and not from the command's output, to show that --internal reached the
  // creation request.
  EXPECT_TRUE(json::parse(inspected.body)["Internal"].get<bool>());
  ok({"network", "list"});
  auto pretty = ok({"--pretty", "network", "list"});
  EXPECT_EQ(pretty.out.rfind("NETWORK ID ", 0), 0u) << pretty.out.substr(0, 200);
  EXPECT_NE(pretty.out.find(name), std::string::npos);
  ok({"network", "inspect", name});

  // The container is created but not started. Connecting it still records the network in its
  // settings, which is where the next checks look for the name.
  const auto container = make_container(unique("netc"));
  ok({"network", "connect", name, container});
  EXPECT_TRUE(inspect(container)["NetworkSettings"]["Networks"].contains(name));
  ok({"network", "disconnect", name, container, "--force"});
  EXPECT_FALSE(inspect(container)["NetworkSettings"]["Networks"].contains(name));

  auto refused = home_.run({"network", "remove", name});
  EXPECT_EQ(error_line(refused).value("code", ""), "confirmation_required");
  ok({"--yes", "network", "remove", name});
  EXPECT_EQ(engine("GET", "/networks/" + name).status, 404);
}

TEST_F(EngineCommands, SystemCommands) {
  auto df = ok({"--pretty", "system", "df"});
  // The spacing is part of the expected text, so a change of the column widths in the table shows
  // up here.
  EXPECT_EQ(df.out.rfind("TYPE         COUNT  SIZE", 0), 0u) << df.out;
  // The engine information view, whichever member names the reply uses.
  auto info = ok({"--pretty", "system", "info"});
  EXPECT_EQ(info.out.rfind("Server Version", 0), 0u) << info.out;
  auto ping = home_.run({"system", "ping", "127.0.0.1"});
  // Whether a ping can succeed depends on the machine, so both outcomes are accepted and each is
  // checked for its own form.
  if (ping.status == 0) {
    const auto result = json::parse(ping.out);
    EXPECT_EQ(result["address"], "127.0.0.1");
    // The parser calls a number a float only if it is written with a fraction or an exponent: 12.0
    // passes, 12 does not.
    EXPECT_TRUE(result["latencyMs"].is_number_float());
  } else {
    // No ping tool on this machine: the daemon's own error comes back.
    EXPECT_EQ(ping.status, 1);
    EXPECT_FALSE(error_line(ping).value("code", "").empty());
  }
  // Only the refusal is tested here. A confirmed prune reaches across the whole engine and has a
  // test of its own.
  auto prune = home_.run({"system", "prune"});
  EXPECT_EQ(error_line(prune).value("code", ""), "confirmation_required");
}

// An engine-wide prune: run with no other test beside it (cli/CMakeLists.txt).
TEST_F(EngineCommands, PrettyPruneShowsWhatWasRemoved) {
  // A dangling image for the prune to count: a commit without a name.
  const auto committed = engine("POST", "/commit?container=" + make_container(unique("prunec")));
  EXPECT_EQ(committed.status, 201) << committed.body;
  auto pruned = ok({"--pretty", "--yes", "system", "prune", "--images"});
  EXPECT_EQ(pruned.out.rfind("TYPE         REMOVED  RECLAIMED\n", 0), 0u) << pruned.out;
  // The leading newline ties the match to the start of a line, so the word elsewhere in the output
  // does not count. The row itself begins one character later.
  const auto images_row = pruned.out.find("\nImages ");
  ASSERT_NE(images_row, std::string::npos) << pruned.out;
  std::istringstream row(pruned.out.substr(images_row + 1));
  std::string label;
  int removed = 0;
  // Reads the first two columns: a row such as `Images  1  6MB` gives the label `Images` and the
  // count 1. If the second column is not a number, the count is 0 and the check below fails.
  row >> label >> removed;
  // At least one and not exactly one, since other dangling images may be waiting in the engine.
  EXPECT_GE(removed, 1) << pruned.out;
  EXPECT_NE(pruned.out.find("\nTotal "), std::string::npos) << pruned.out;
}

// Uses a bare CliHome without the engine fixture, so it also runs where no test engine is
// available.
TEST(SchemaCommand, CatalogueAndOneMethodAsCompactLines) {
  CliHome home;
  // Neither global option may matter here: the output stays compact despite --pretty, and the host
  // `h1`, which was never set up, is not refused.
  auto all = home.run({"--pretty", "--host", "h1", "schema"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(all.out.find('\n'), all.out.size() - 1);
  EXPECT_TRUE(json::parse(all.out).is_object());
  auto one = home.run({"schema", "list_container"});
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_TRUE(json::parse(one.out).is_object());
  // An unknown name is the daemon's refusal, and nothing reaches another path.
  auto unknown = home.run({"schema", "../_ipc/ping"});
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(error_line(unknown).value("code", ""), "http_error");
}

TEST_F(EngineCommands, DaemonRefusalsAreOneErrorLine) {
  // Each line carries the failure's own code: an unknown host (the daemon's
  // plain 404) names the id, a core error comes as its typed envelope.
  struct Case {
    // The failure message below prints the second argument, so each case needs at least two.
    std::vector<std::string> args;
    std::string code;
    // Looked for as a part of the message, because the engine may add more, such as the name it
    // was asked for.
    std::string message;
  };
  const std::string absent = unique("absent");
  const Case cases[] = {
      {{"--host", "no-such-host", "container", "list"}, "unknown_host", "unknown host: no-such-host"},
      {{"--host", "no-such-host", "call", "list_container", "{}"}, "unknown_host", "unknown host: no-such-host"},
      {{"container", "inspect", absent}, "docker_error", "No such container"},
  };
  for (const Case& c : cases) {
    auto run = home_.run(c.args);
    EXPECT_EQ(run.status, 1) << c.args[1];
    // A failed command must leave standard output empty, so that a script reading it never takes
    // an error for a result.
    EXPECT_EQ(run.out, "");
    const auto line = error_line(run);
    EXPECT_EQ(line.value("code", ""), c.code) << run.err;
    EXPECT_NE(line.value("message", "").find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace tidewharf::cli
