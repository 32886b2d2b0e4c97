/*
 * Checks how persist.json becomes settings and how the local socket is chosen. The settings tests
 * write a file into a fresh folder and compare either the settings as JSON or the error text. The
 * socket tests place the system sockets inside a temporary folder and set XDG_RUNTIME_DIR for each
 * case, so the result depends on the files a case creates and not on the machine. The candidate
 * list is also tested by itself, without touching the disk.
 */
#include "core/host_resolver/local_settings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/host_resolver/socket_candidates.hpp"
#include "testing/paths.hpp"
#include "testing/scoped_env.hpp"

namespace tidewharf::core::host_resolver {
namespace {

using ipc::RuntimePreference;

struct SettingsCase {
  std::string name;
  std::optional<std::string> file;  // none: no persist.json
  std::string expected;             // the settings as JSON, or the error text
};

// Writing the settings as JSON puts all four members, nulls included, into one string that shares
// a column with the error texts.
std::string describe(const PersistedLocalSettings& s) { return json::to_text(s); }

TEST(LocalSettings, ReadFromPersistJson) {
  const std::string defaults =
      R"({"dockerSocketPath":null,"localConnectionType":"socket","runtimePreference":"auto","tcpAddress":null})";
  // Being lenient stops at the "persist" member: a top level that is no object gives the defaults,
  // but a "persist" that is no object is an error. A null is fine for the optional socket path,
  // while the connection type may be left out but not be null. Enum names must match in case.
  const std::vector<SettingsCase> cases = {
      {"missing file", std::nullopt, defaults},
      {"empty file", "", defaults},
      {"blank file", " \n\t ", defaults},
      {"empty object", "{}", defaults},
      {"top level no object", "[1]", defaults},
      {"empty settings", R"({"persist": {}})", defaults},
      {"all four and many others",
       R"({"theme":"dark","persist":{"a":1,"b":[true],"zoom":{"x":2},"dockerSocketPath":"/run/e.sock",
          "localConnectionType":"tcp","runtimePreference":"podman","tcpAddress":"tcp://10.0.0.5:2375","z":null}})",
       R"({"dockerSocketPath":"/run/e.sock","localConnectionType":"tcp","runtimePreference":"podman",)"
       R"("tcpAddress":"tcp://10.0.0.5:2375"})"},
      {"null socket path", R"({"persist":{"dockerSocketPath":null}})", defaults},
      {"null connection type", R"({"persist":{"localConnectionType":null}})",
       "decode local settings: invalid type: null, expected string or map"},
      {"capital connection type", R"({"persist":{"localConnectionType":"Socket"}})",
       "decode local settings: unknown variant `Socket`, expected one of `socket`, `tcp`, `wsl2`, "
       "`apple-container`, `colima`, `podman-machine`"},
      {"unknown preference", R"({"persist":{"runtimePreference":"Docker"}})",
       "decode local settings: unknown variant `Docker`, expected one of `auto`, `docker`, `podman`"},
      {"socket path a number", R"({"persist":{"dockerSocketPath":5}})",
       "decode local settings: invalid type: integer `5`, expected a string"},
      {"persist a string", R"({"persist":"x"})",
       "decode local settings: invalid type: string \"x\", expected struct PersistedLocalSettings"},
      {"no JSON", "{", "parse persist.json: EOF while parsing an object at line 1 column 1"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so that no file of an earlier case is found, above all by
    // "missing file".
    testing::TempDir dir;
    if (c.file) std::ofstream(dir / "persist.json") << *c.file;
    std::string got;
    try {
      got = describe(read_local_connection_settings(dir.path()));
    } catch (const HostResolveError& e) {
      EXPECT_EQ(e.kind(), HostResolveError::Kind::Other) << c.name;
      // An error lands in the same string as a result, so a case that should succeed shows the
      // error text when it fails.
      got = e.what();
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

TEST(LocalSettings, UnreadableFileIsAReadError) {
  testing::TempDir dir;
  // The name exists and can be opened, so the failure comes from reading it, which the system
  // refuses for a directory.
  std::filesystem::create_directory(dir / "persist.json");
  try {
    read_local_connection_settings(dir.path());
    ADD_FAILURE();
  } catch (const HostResolveError& e) {
    EXPECT_EQ(std::string(e.what()), "read persist.json: Is a directory");
  }
  std::filesystem::remove(dir / "persist.json");
  // The byte 0xFF occurs nowhere in valid UTF-8, so the file is refused before its JSON is parsed.
  std::ofstream(dir / "persist.json") << "{\"persist\":{\"tcpAddress\":\"\xff\"}}";
  EXPECT_THROW(read_local_connection_settings(dir.path()), HostResolveError);
}

TEST(LocalSocket, ExplicitPathOrThePreferredEngine) {
  testing::TempDir dir;
  // Only a path so far; the folder is created by the cases that want a runtime socket.
  const std::string runtime = (dir / "run").string();
  const std::string runtime_socket = runtime + "/podman/podman.sock";
  // The machine's own sockets are the test's: what this machine has decides
  // nothing.
  std::filesystem::create_directory(dir / "system");
  const SystemSockets system{.engine = (dir / "system" / "docker.sock").string(),
                             .podman = (dir / "system" / "podman.sock").string()};
  struct Case {
    std::string name;
    RuntimePreference preference;
    std::optional<std::string> explicit_path;
    std::optional<std::string> runtime_dir;
    bool create_runtime_socket;
    bool create_system_socket;
    std::optional<std::string> expected;
  };
  // Docker and Auto give none even where sockets exist, since without an explicit path only Podman
  // searches. A blank explicit path counts as absent, and a real one wins though its file is
  // missing. For Podman the runtime socket comes before the system one, and is also the answer
  // when neither exists. Trailing slashes of the runtime folder are dropped.
  const std::vector<Case> cases = {
      {"docker", RuntimePreference::Docker, std::nullopt, runtime, false, true, std::nullopt},
      {"auto", RuntimePreference::Auto, "  \t", runtime, true, true, std::nullopt},
      {"explicit trimmed, missing", RuntimePreference::Podman, "  /no/such.sock \n", runtime, true, true,
       "/no/such.sock"},
      {"podman without runtime folder", RuntimePreference::Podman, std::nullopt, std::nullopt, false, false,
       system.podman},
      {"podman, neither exists", RuntimePreference::Podman, std::nullopt, runtime + "//", false, false, runtime_socket},
      {"podman, runtime socket exists", RuntimePreference::Podman, std::nullopt, runtime + "/", true, false,
       runtime_socket},
      {"podman, only the system socket exists", RuntimePreference::Podman, std::nullopt, runtime, false, true,
       system.podman},
      {"podman, both exist", RuntimePreference::Podman, std::nullopt, runtime, true, true, runtime_socket},
  };
  for (const auto& c : cases) {
    // Clears what the previous case created; both calls accept that there may be nothing to
    // remove.
    std::filesystem::remove_all(runtime);
    std::filesystem::remove(system.podman);
    if (c.create_runtime_socket) {
      std::filesystem::create_directories(runtime + "/podman");
      // An empty plain file is enough, as the choice tests for existence and does not connect.
      std::ofstream(runtime_socket) << "";
    }
    if (c.create_system_socket) std::ofstream(system.podman) << "";
    // Must be in place before the call, because default_local_socket_path reads the variable each
    // time it searches.
    testing::ScopedEnv env("XDG_RUNTIME_DIR", c.runtime_dir);
    EXPECT_EQ(default_local_socket_path(c.preference, c.explicit_path, system), c.expected) << c.name;
  }
}

TEST(LocalSocket, CandidatesByPreference) {
  using V = std::vector<std::string>;
  // Default values name the usual system sockets, which the expected lists below spell out. No
  // file is looked at, so the machine does not matter.
  const SystemSockets machine;
  // The order is the order of preference, as the first candidate that exists is taken. Auto lists
  // the engine's socket and then both Podman ones.
  EXPECT_EQ(local_socket_candidates(RuntimePreference::Auto, std::nullopt, "/run/user/7/", machine),
            (V{"/var/run/docker.sock", "/run/user/7/podman/podman.sock", "/run/podman/podman.sock"}));
  EXPECT_EQ(local_socket_candidates(RuntimePreference::Docker, std::nullopt, "/run/user/7", machine),
            (V{"/var/run/docker.sock"}));
  // A runtime folder of slashes alone is empty once they are cut, so it adds no candidate, not
  // even "/podman/podman.sock".
  EXPECT_EQ(local_socket_candidates(RuntimePreference::Podman, std::nullopt, "///", machine),
            (V{"/run/podman/podman.sock"}));
  // An explicit path is trimmed and becomes the sole candidate, whatever the preference.
  EXPECT_EQ(local_socket_candidates(RuntimePreference::Podman, " /x.sock ", "/run/user/7", machine), (V{"/x.sock"}));
  // The system's sockets are the ones given.
  const SystemSockets given{.engine = "/t/e.sock", .podman = "/t/p.sock"};
  EXPECT_EQ(local_socket_candidates(RuntimePreference::Auto, std::nullopt, "/run/user/7", given),
            (V{"/t/e.sock", "/run/user/7/podman/podman.sock", "/t/p.sock"}));
  // Blanks in the folder name are kept, since only the joining slash is tidied.
  EXPECT_EQ(podman_runtime_dir_socket(" /r "), " /r /podman/podman.sock");
  // The trim covers Unicode white space as well as ASCII, and leaves the blank between the letters
  // alone.
  EXPECT_EQ(trimmed_non_empty("\xE3\x80\x80 a b\t"), "a b");
}

TEST(LocalSocket, ManagedEnginePathsUnderHome) {
  EXPECT_EQ(colima_default_socket_path("/home/u"), "/home/u/.colima/default/docker.sock");
  // A byte that is not UTF-8 becomes the replacement character, three bytes long, so the result
  // can be carried as JSON text.
  EXPECT_EQ(podman_machine_socket_path("/home/\xff"),
            "/home/\xEF\xBF\xBD/.local/share/containers/podman/machine/podman.sock");
  // The function returns the error and does not throw it; that is left to the caller.
  const HostResolveError e = managed_engine_unavailable_error();
  EXPECT_EQ(e.kind(), HostResolveError::Kind::Other);
  EXPECT_STREQ(e.what(), "Managed engines (Colima, Podman) are only available on macOS");
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
