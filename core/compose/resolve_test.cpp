#include "core/compose/resolve.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "core/error/core_api_error.hpp"
#include "testing/async.hpp"
#include "testing/compose_docker.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::compose {
namespace {

using C = container::ContainerSummary;
using Labels = std::map<std::string, std::string>;
using Kind = LabelOutcome::Kind;

// An absent argument leaves its label out altogether, which is not the same as an empty value.
C with_labels(std::optional<std::string> dir, std::optional<std::string> files) {
  Labels labels{{std::string(kProjectLabel), "p"}};
  if (dir) labels[std::string(kWorkingDirLabel)] = *dir;
  if (files) labels[std::string(kConfigFilesLabel)] = *files;
  return C{.labels = labels};
}

TEST(ComposeResolve, LabelAgreement) {
  EXPECT_EQ(compose_label_agreement({}).kind, Kind::NoContainers);
  auto same = compose_label_agreement({with_labels("/w", "a.yml"), with_labels("/w", "a.yml")});
  EXPECT_EQ(same.kind, Kind::Found);
  EXPECT_EQ(same.files, (ComposeProjectFiles{"/w", "a.yml"}));
  // A container with neither label agrees with one that has no label map at all; the outcome is
  // Found, with both values absent.
  EXPECT_EQ(compose_label_agreement({with_labels(std::nullopt, std::nullopt), C{}}).kind, Kind::Found);
  EXPECT_EQ(compose_label_agreement({with_labels("/w", "a.yml"), with_labels("/w", "b.yml")}).kind, Kind::Ambiguous);
  // A label missing on one container is a disagreement, not a gap to be filled from the other.
  EXPECT_EQ(compose_label_agreement({with_labels("/w", "a.yml"), with_labels("/w", std::nullopt)}).kind,
            Kind::Ambiguous);
  // Paths are compared as text, so a difference in case alone is ambiguous.
  EXPECT_EQ(compose_label_agreement({with_labels("/w", "a.yml"), with_labels("/W", "a.yml")}).kind, Kind::Ambiguous);
}

TEST(ComposeResolve, CompletesFromRequestLabelsThenStack) {
  testing::TempDir stacks;
  std::filesystem::create_directories(stacks / "deployed");
  std::ofstream(stacks / "deployed" / "compose.yml") << "services: {}\n";
  // A folder that bears the name compose.yml; the "folder" case shows that it does not count as a
  // stack file.
  std::filesystem::create_directories(stacks / "folder" / "compose.yml");
  const LabelOutcome none{};
  const LabelOutcome found{Kind::Found, {"/labels", "l.yml"}};
  const LabelOutcome files_only{Kind::Found, {std::nullopt, "l.yml"}};
  const LabelOutcome ambiguous{Kind::Ambiguous, {}};
  const std::string deployed_dir = (stacks / "deployed").string();
  // A non-empty error means the call must throw exactly that text, and the want fields are then
  // not looked at. With files_only labels, "deployed" takes its folder from the stack but keeps
  // "l.yml", while "p" has no stack and ends without a folder. The names ".." and "" fail because
  // a config file is still open and the stack folder is needed.
  struct Case {
    std::string project;
    std::optional<std::string> dir, files;
    LabelOutcome labels;
    std::optional<std::string> want_dir, want_files;
    std::string error;
  } cases[] = {
      // Both given: nothing else is looked at, not even the name.
      {"../x", "/req", "r.yml", ambiguous, "/req", "r.yml", ""},
      {"p", std::nullopt, std::nullopt, found, "/labels", "l.yml", ""},
      {"p", "/req", std::nullopt, found, "/req", "l.yml", ""},
      {"p", std::nullopt, "r.yml", found, "/labels", "r.yml", ""},
      {"p", "/req", std::nullopt, ambiguous, {}, {},
       "invalid param: compose project 'p' has ambiguous configuration labels across containers"},
      {"deployed", std::nullopt, std::nullopt, none, deployed_dir, deployed_dir + "/compose.yml", ""},
      {"deployed", std::nullopt, std::nullopt, files_only, deployed_dir, "l.yml", ""},
      {"p", std::nullopt, std::nullopt, files_only, std::nullopt, "l.yml", ""},
      {"p", std::nullopt, std::nullopt, none, {}, {},
       "invalid param: compose project 'p' has no configuration file; pass --config-files or redeploy via Tidewharf"},
      {"folder", std::nullopt, std::nullopt, none, {}, {},
       "invalid param: compose project 'folder' has no configuration file; pass --config-files or redeploy via "
       "Tidewharf"},
      {"..", std::nullopt, std::nullopt, none, {}, {},
       "invalid param: compose project name must be a single path component"},
      {"", "/req", std::nullopt, none, {}, {}, "invalid param: compose project name must be a single path component"},
  };
  for (const auto& c : cases) {
    ipc::ComposeGlobalOptions options{.project_name = c.project, .working_dir = c.dir, .config_files = c.files};
    try {
      auto resolved = resolve_compose_project_files(options, c.labels, stacks.path());
      // Reached when nothing was thrown, so a case that expected an error fails here. A case that
      // expected success but throws fails in the handler, where the message is compared with an
      // empty text.
      EXPECT_EQ(c.error, "") << c.project;
      EXPECT_EQ(resolved.working_dir, c.want_dir) << c.project;
      EXPECT_EQ(resolved.config_files, c.want_files) << c.project;
    } catch (const error::CoreApiError& e) {
      EXPECT_EQ(e.what(), c.error) << c.project;
    }
  }
}

TEST(ComposeResolve, PullCommandWithTheServiceAfterTheSeparator) {
  testing::ScriptedDocker docker;
  testing::ScopedEnv path("PATH", docker.path_with_stand_in());
  ComposeCli cli{host_resolver::DockerClient::wsl2("tidewharf-backend", 2375),
                 {.detected_kind = host_resolver::RuntimeKind::Docker}, {}};
  // Nothing listens at this socket path. The request carries both values, so the command must be
  // built without asking the engine.
  engine::EngineClient unused(engine::EngineEndpoint::unix_socket("/nonexistent.sock"));
  ipc::ComposePullParams params;
  // The blank entry between the commas is dropped, so three pieces give two -f options.
  params.options = {.project_name = "web", .working_dir = "/srv/web", .config_files = "a.yml, ,b.yml"};
  // A service name that looks like an option; it has to land behind "--" to be read as a name.
  params.service = "--all";
  auto command = testing::run_async(compose_pull_command(cli, unused, "/stacks", params));
  EXPECT_EQ(command.program, docker.program().string());
  EXPECT_EQ(command.args,
            (std::vector<std::string>{"compose", "-p", "web", "-f", "a.yml", "-f", "b.yml", "pull", "--", "--all"}));
  EXPECT_EQ(command.working_dir, std::filesystem::path("/srv/web"));
  EXPECT_EQ(command.env.at("DOCKER_HOST"), "tcp://127.0.0.1:2375");
  // The engine kind is checked before anything is looked up.
  cli.runtime.detected_kind = host_resolver::RuntimeKind::Apple;
  // The request is the one that has just succeeded, so the changed engine kind is what makes it
  // throw.
  EXPECT_THROW(testing::run_async(compose_pull_command(cli, unused, "/stacks", params)), error::CoreApiError);
}

}  // namespace
}  // namespace tidewharf::core::compose
