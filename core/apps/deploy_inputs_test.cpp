/*
 * Runs whole templates through resolve_deploy_inputs and compares the resulting paths, variables,
 * summaries and messages. Small builders make container and stack templates, and two helpers
 * unwrap the result: one expects success, the other turns the outcome into a string. The project
 * is named "media" throughout, which is why that segment appears in the expected paths.
 */
#include "core/apps/deploy_inputs.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::apps {
namespace {

// Both kind fields are set: resolving branches on the one of the source, while the config carries
// its own.
SourceTemplate container_of(std::vector<VolumeBindingDecl> volumes) {
  SourceTemplate source;
  source.kind = "container";
  source.config.kind = "container";
  source.config.image = "nginx";
  source.config.volumes = std::move(volumes);
  return source;
}

SourceTemplate stack_of(std::optional<std::string> compose) {
  SourceTemplate source;
  source.kind = "stack";
  source.compose_content = std::move(compose);
  return source;
}

// On failure this records the message and returns empty inputs, so the caller goes on with nothing
// resolved. The default root ends in a slash to show that the joined paths do not get a double
// one.
ResolvedDeployInputs resolved_or_fail(const SourceTemplate& source, const ipc::DeployConfigInput& input = {},
                                      std::string_view root = "/srv/apps/") {
  auto result = resolve_deploy_inputs(source, "media", root, input);
  if (auto* failure = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *failure;
    return {};
  }
  return std::get<ResolvedDeployInputs>(std::move(result));
}

// Gives the message, or the word "resolved" when there was none, so that acceptance and refusal
// can be compared alike.
std::string failure_of(const SourceTemplate& source, const ipc::DeployConfigInput& input = {}) {
  auto result = resolve_deploy_inputs(source, "media", "/srv/x", input);
  return result.index() == 1 ? std::get<std::string>(result) : "resolved";
}

// The order of the volumes matters. "/data" takes the folder "data", so "/srv/data/", whose last
// segment is also "data", moves to "data-2". The explicit subpath "data-2" of "/x" comes later and
// is taken literally, so both variables hold the same path.
TEST(DeployInputs, BindPathsUnderTheDataRoot) {
  const auto resolved = resolved_or_fail(container_of({{.target = "/config"},
                                                       {.target = "/data"},
                                                       {.target = "/var/lib/my-app.d"},
                                                       {.target = "/srv/data/"},
                                                       {.target = "/db", .var = "DB_DIR"},
                                                       {.target = "/x", .default_bind_subpath = "data-2"},
                                                       {.target = "/run/docker.sock",
                                                        .default_bind_absolute = "/var/run/docker.sock"}}));
  EXPECT_EQ(resolved.project_name, "media");
  const std::map<std::string, std::string> expected = {
      {"APP_BIND_CONFIG", "/srv/apps/media/config"},
      {"APP_BIND_DATA", "/srv/apps/media/data"},
      {"APP_BIND_VAR_LIB_MY_APP_D", "/srv/apps/media/my-app.d"},
      {"APP_BIND_SRV_DATA_", "/srv/apps/media/data-2"},
      {"DB_DIR", "/srv/apps/media/db"},
      {"APP_BIND_X", "/srv/apps/media/data-2"},
      {"APP_BIND_RUN_DOCKER_SOCK", "/var/run/docker.sock"},
  };
  EXPECT_EQ(resolved.variables, expected);
  EXPECT_EQ(resolved.bind_targets.at("/db"), "DB_DIR");
  EXPECT_EQ(resolved.summary.services, std::vector<std::string>{"app"});
  // The text refers to the host folder through its variable; the path itself is in the variables.
  EXPECT_NE(resolved.compose_text.find("${DB_DIR}:/db"), std::string::npos);
}

// An environment entry does not replace a bind variable, since the computed path overwrites it; an
// unrelated entry is carried over. A bind path does decide the folder.
TEST(DeployInputs, UserChoicesWin) {
  ipc::DeployConfigInput input;
  input.env = {{"APP_BIND_DATA", "user value"}, {"OTHER", "1"}};
  const auto resolved = resolved_or_fail(container_of({{.target = "/data"}}), input);
  EXPECT_EQ(resolved.variables.at("APP_BIND_DATA"), "/srv/apps/media/data");
  EXPECT_EQ(resolved.variables.at("OTHER"), "1");

  // The chosen path comes back character for character, and the default "/etc", refused without a
  // choice, is not looked at.
  input.bind_paths = {{"APP_BIND_DATA", "/anywhere/../at/all"}};
  const auto chosen = resolved_or_fail(container_of({{.target = "/data", .default_bind_absolute = "/etc"}}), input);
  EXPECT_EQ(chosen.variables.at("APP_BIND_DATA"), "/anywhere/../at/all");
}

TEST(DeployInputs, RefusedBinds) {
  const std::vector<std::pair<VolumeBindingDecl, std::string>> cases = {
      {{.target = "/d", .default_bind_absolute = "/etc"},
       "absolute default bind '/etc' is not allowed (only the Docker socket may bypass the data root)"},
      {{.target = "/d", .default_bind_subpath = "/x"}, "bind subpath '/x' must be relative, not absolute"},
      {{.target = "/d", .default_bind_subpath = "a/../b"}, "bind subpath 'a/../b' must not contain '..' traversal"},
      {{.target = "/d", .default_bind_subpath = ".."}, "bind subpath '..' must not contain '..' traversal"},
      // A derived base may not climb either: /srv/x/.. would reach every app.
      {{.target = "/srv/x/.."}, "bind subpath '..' must not contain '..' traversal"},
      {{.target = "/srv/x/."}, "bind subpath '.' must not contain '..' traversal"},
  };
  for (const auto& [volume, message] : cases) EXPECT_EQ(failure_of(container_of({volume})), message);
  // Two dots inside a longer segment are ordinary characters; a segment consisting of just ".." is
  // what gets refused.
  for (const std::string subpath : {"a/..b", "...x"}) {
    EXPECT_EQ(failure_of(container_of({{.target = "/d", .default_bind_subpath = subpath}})), "resolved");
  }
}

// Covers the refusals in the order they are reached: no text at all, then a text without a mapping
// of services, then a parse error, then references to other files.
TEST(DeployInputs, StackTexts) {
  EXPECT_EQ(failure_of(stack_of(std::nullopt)), "stack template missing compose_content");
  EXPECT_EQ(failure_of(stack_of("version: '3'\n")), "compose missing services");
  EXPECT_EQ(failure_of(stack_of("services:\n  - web\n")), "compose missing services");
  // Looks for a fragment of the parser's message, as its position details are not of interest.
  EXPECT_NE(failure_of(stack_of("services: [unclosed\n")).find("end of sequence"), std::string::npos);
  EXPECT_EQ(failure_of(stack_of("include:\n  - other.yml\nservices:\n  web: {image: x}\n")),
            "compose include is not supported: the included files are not checked");
  EXPECT_EQ(failure_of(stack_of("services:\n  web:\n    extends: {file: ../x.yml, service: y}\n")),
            "service 'web' extends a service of another file, which is not supported");
  // Extending a service of the same document names no file and is accepted.
  EXPECT_EQ(failure_of(stack_of("services:\n  web: {image: x}\n  db:\n    extends: web\n")), "resolved");

  // The mounts mix a named volume with relative, home, variable and absolute host paths, a path
  // without a source and the long form. The top-level volumes mix external ones with the project's
  // own.
  const auto resolved = resolved_or_fail(stack_of(R"(services:
  web:
    image: x
    volumes: [db-data:/var/lib/db, ./conf:/etc/app, ~/x:/x, "${DIR}:/d", /abs:/a, /scratch, {type: volume, source: long, target: /l}]
  2: {image: y}
  db: not-a-mapping
volumes:
  cache: {external: true}
  other: {external: {name: o}}
  own: {}
  plain:
  off: {external: false}
)"));
  // The numeric key "2" and the service without a mapping still count as services.
  EXPECT_EQ(resolved.summary.services, (std::vector<std::string>{"web", "2", "db"}));
  // "db-data" comes from the mount alone; "off", "own" and "plain" come from the declarations. The
  // external "cache" and "other" are absent.
  EXPECT_EQ(resolved.summary.named_volumes, (std::set<std::string>{"db-data", "off", "own", "plain"}));
}

// The two blank names and the consumed "USED" drop out, while "EMPTY" stays although its value is
// empty.
TEST(DeployInputs, OverrideEnvironment) {
  const std::map<std::string, std::string> env = {{"   ", "x"}, {"", "y"}, {"USED", "1"}, {"EMPTY", ""}, {"KEEP", "2"}};
  EXPECT_EQ(select_override_environment(env, {"USED"}),
            (std::vector<std::pair<std::string, std::string>>{{"EMPTY", ""}, {"KEEP", "2"}}));
}

}  // namespace
}  // namespace tidewharf::core::apps
