/*
 * Checks the app file helpers mostly by exact text: error messages, paths, the environment file
 * and the compose commands. Refusals go through one helper that turns the thrown error into a
 * string, so accepted and refused input can share a table. The remote write command is also run by
 * a real shell, which shows that quoting, decoding, file mode and the final move work together.
 */
#include "core/apps/app_files.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/apps/remote_output.hpp"
#include "core/error/core_api_error.hpp"

namespace tidewharf::core::apps {
namespace {

using error::CoreApiError;

// The error's display text, or none when the call succeeded.
template <class F>
std::optional<std::string> failure_of(F&& call) {
  // Only CoreApiError is turned into text; another exception type escapes and fails the test.
  try {
    call();
  } catch (const CoreApiError& e) {
    return std::string(e.what());
  }
  return std::nullopt;
}

TEST(AppFiles, ProjectNames) {
  // No text means the name is accepted. The last row puts a quote, a backslash, a line break and a
  // control byte into one name to cover the escapes of the quoted form.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"blog", std::nullopt},
      {"0app_x-1", std::nullopt},
      {"", "invalid param: compose project name cannot be empty"},
      {"Blog", "invalid param: invalid compose project name \"Blog\""},
      {"-x", "invalid param: invalid compose project name \"-x\""},
      {"a b", "invalid param: invalid compose project name \"a b\""},
      {"a\"\\\n\x01", "invalid param: invalid compose project name \"a\\\"\\\\\\n\\u{1}\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { validate_compose_project_name(c.first); }), c.second) << c.first;
  }
  host_resolver::RuntimeContext engine;
  // "blog" is a valid name, so these refusals can only come from the engine check.
  engine.detected_kind = host_resolver::RuntimeKind::Apple;
  EXPECT_EQ(failure_of([&] { ensure_compose_cli_supported(engine, "blog"); }),
            "Compose CLI is not supported for the Apple container engine");
  engine.detected_kind = host_resolver::RuntimeKind::Unknown;
  EXPECT_EQ(failure_of([&] { ensure_compose_cli_supported(engine, "blog"); }),
            "Compose CLI is not supported for the current runtime");
  engine.detected_kind = host_resolver::RuntimeKind::Podman;
  // Podman passes the engine check, so it is the upper-case name that gets refused.
  EXPECT_TRUE(failure_of([&] { ensure_compose_cli_supported(engine, "Blog"); }));
}

TEST(AppFiles, DataRootsAndPaths) {
  // Only trailing slashes are dropped. Relative roots, "~", doubled slashes inside and pieces that
  // merely contain dots, such as "..b" and "...", are kept as written.
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"/srv/apps///", "/srv/apps"}, {"rel/x", "rel/x"}, {"~/a//b", "~/a//b"}, {"/a/..b/...", "/a/..b/..."}};
  for (const auto& [root, expected] : kept) EXPECT_EQ(normalize_apps_data_root(root), expected);
  for (const std::string root : {"", "/", "///"}) {
    EXPECT_EQ(failure_of([&] { normalize_apps_data_root(root); }), "invalid param: apps_data_root cannot be empty");
  }
  // The ".." piece is found in the middle, as the whole root and at the end.
  for (const std::string root : {"/srv/../x", "..", "/srv/.."}) {
    EXPECT_EQ(failure_of([&] { normalize_apps_data_root(root); }),
              "invalid param: apps_data_root cannot contain '..' path segments");
  }
  EXPECT_EQ(remote_app_dir("/srv/apps/", "blog"), "/srv/apps/.tidewharf/apps/blog");
  // The name is checked before the root.
  EXPECT_EQ(failure_of([&] { remote_app_dir("", "Bad"); }), "invalid param: invalid compose project name \"Bad\"");
  const auto paths = remote_app_paths("/r/x");
  EXPECT_EQ(paths.dir, "/r/x");
  EXPECT_EQ(paths.base, "/r/x/base.yml");
  EXPECT_EQ(paths.override_file, "/r/x/tidewharf.override.yml");
  EXPECT_EQ(paths.env, "/r/x/.env");
}

TEST(AppFiles, EnvFile) {
  EXPECT_EQ(render_env_file({}), "");
  // The map sorts by name, so the empty name comes first; its value "=#" after the separator makes
  // the line "==#". Spaces and quotes are written unchanged.
  EXPECT_EQ(render_env_file({{"B", "two words"}, {"A", "'q'"}, {"", "=#"}}), "==#\nA='q'\nB=two words\n");
  // The name in a message is shown raw, line break included. In the last row both variables are
  // bad, and the value of A is reported because A is checked before B.
  const std::vector<std::pair<std::map<std::string, std::string>, std::string>> refused = {
      {{{"A\nB", "x"}}, "invalid param: environment variable name A\nB contains control character U+000A"},
      {{{"TOKEN", "sec\tret"}}, "invalid param: environment variable value TOKEN contains control character U+0009"},
      {{{"T", "x\x7f"}}, "invalid param: environment variable value T contains control character U+007F"},
      {{{"T", "x\xc2\x85"}}, "invalid param: environment variable value T contains control character U+0085"},
      {{{"A", "\x01"}, {"B\x02", "y"}}, "invalid param: environment variable value A contains control character U+0001"},
  };
  for (const auto& c : refused) {
    const auto failure = failure_of([&] { render_env_file(c.first); });
    EXPECT_EQ(failure, c.second);
    EXPECT_EQ(failure->find("sec"), std::string::npos) << "a value is never echoed";
  }
  // The bytes c3 a9 are an ordinary letter; only c2 followed by 80 to 9f counts as a control
  // character.
  EXPECT_EQ(render_env_file({{"T", "caf\xc3\xa9"}}), "T=caf\xc3\xa9\n");
}

// The write command, run by a real shell with the content on its input,
// leaves exactly the content with mode 600 and no temporary file.
TEST(AppFiles, WriteCommandRunsInAShell) {
  // The process id in the folder name keeps test runs at the same time apart.
  const auto dir = std::filesystem::temp_directory_path() / ("app-files-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The space and the single quote in the name break the command unless the path is quoted
  // correctly.
  const auto dest = (dir / "it's a file").string();
  std::string content = "services:\n  app: {}\n";
  // The NUL is appended by itself because a string built from a literal would end there.
  content.push_back('\0');
  // A shell would expand or misread these characters if the content were ever part of the command
  // line.
  content += "$HOME `x` '\"";
  // The id uses a digit, both letter cases, "-" and "_", so each permitted kind of character is
  // tried.
  const auto write = remote_write_file_command(dest, content, "0a1B-_");
  EXPECT_EQ(write.command.find("services"), std::string::npos);
  const auto input_file = dir / "input";
  std::ofstream(input_file) << write.input;
  // The command is quoted once more as the single argument of `sh -c`, so the inner shell gets it
  // exactly as built, with the base64 text on its input.
  const std::string line = "sh -c " + shell_single_quote(write.command) + " < " + shell_single_quote(input_file.string());
  // Stops the test when the command fails, as the checks below need the written file.
  ASSERT_EQ(std::system(line.c_str()), 0);
  std::ifstream in(dest, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
  // Just the owner's read and write bits may be set, which is mode 600.
  EXPECT_EQ(std::filesystem::status(dest).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_FALSE(std::filesystem::exists(dest + ".tmp-0a1B-_"));
  std::filesystem::remove_all(dir);

  // "é" is a letter but not an ASCII one, so its bytes are refused like the space and the slash.
  for (const std::string id : {"", "a b", "a/b", "é"}) {
    EXPECT_EQ(failure_of([&] { remote_write_file_command("/x", "y", id); }),
              "invalid param: remote artifact write id is invalid");
  }
  // A single quote cannot stand inside single quotes, so each one closes the string, adds a quote
  // in double quotes and opens the string again. Empty content changes only the input, not the
  // command.
  EXPECT_EQ(remote_write_file_command("/a'b", "", "id").command,
            "umask 077 && base64 -d > '/a'\"'\"'b.tmp-id' && chmod 600 '/a'\"'\"'b.tmp-id' && mv '/a'\"'\"'b.tmp-id' "
            "'/a'\"'\"'b'");
}

TEST(AppFiles, ComposeCommands) {
  EXPECT_EQ(remote_compose_command(false, "/srv/.tidewharf/apps/blog", "blog"),
            "test -d '/srv/.tidewharf/apps/blog' || { printf '%s\\n' '__TIDEWHARF_REMOTE_PATH_MISSING__' >&2; exit 91; }"
            "; cd '/srv/.tidewharf/apps/blog' && docker compose --env-file .env -f base.yml -f tidewharf.override.yml "
            "-p 'blog' up -d");
  EXPECT_TRUE(remote_compose_command(true, "/d", "blog").ends_with("-p 'blog' down"));
  EXPECT_TRUE(failure_of([&] { remote_compose_command(true, "/d", "Blog"); }));

  const host_resolver::DockerClient client = host_resolver::DockerClient::local("local", "/run/x.sock");
  host_resolver::RuntimeContext engine;
  engine.detected_kind = host_resolver::RuntimeKind::Podman;
  const LocalAppFiles files{"/f/base.yml", "/f/tidewharf.override.yml", "/f/.env"};
  const auto up = compose_up_args("/usr/bin/docker", false, client, engine, "blog", files);
  EXPECT_EQ(up.program, "/usr/bin/docker");
  EXPECT_EQ(up.args, (std::vector<std::string>{"compose", "--env-file", "/f/.env", "-f", "/f/base.yml", "-f",
                                               "/f/tidewharf.override.yml", "-p", "blog", "up", "-d"}));
  EXPECT_EQ(up.env.at("DOCKER_HOST"), "unix:///run/x.sock");
  EXPECT_EQ(up.env.at("DOCKER_BUILDKIT"), "0");
  // "down" is the last argument, so the "-d" that belongs to "up" is not passed along.
  EXPECT_EQ(compose_up_args("/usr/bin/docker", true, client, engine, "blog", files).args.back(), "down");
}

}  // namespace
}  // namespace tidewharf::core::apps
