// The machine probe against Debian's real podman (4.3.1): it runs no VM
// here, but its version line and its refusals are the real ones, and the
// stand-in is checked against them.

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "core/managed_engine/formats.hpp"
#include "core/managed_engine/machine_test_support.hpp"

namespace tidewharf::core::managed_engine {
namespace {

// One fixed path, used both for the checks and in the wrapper script, so a podman elsewhere on the
// PATH is not picked up by them.
constexpr const char* kPodman = "/usr/bin/podman";

// Only the exact text "true" counts; an unset variable or another value means a local run, where
// missing needs lead to a skip.
bool on_ci() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// A macro and not a function, because FAIL and GTEST_SKIP return from the function they stand in,
// which has to be the test body. Under CI the FAIL returns first, so the skip is not reached.
#define TIDEWHARF_REQUIRE_PODMAN()                                                            \
  do {                                                                                          \
    if (::access(kPodman, X_OK) != 0) {                                                         \
      if (on_ci()) FAIL() << kPodman << " is missing (scripts/packages.txt installs podman)"; \
      GTEST_SKIP() << kPodman << " is not installed";                                           \
    }                                                                                           \
  } while (0)

// Running podman as root and as `nobody` needs root: under CI its absence
// is a failure.
#define TIDEWHARF_REQUIRE_ROOT()                                        \
  do {                                                                    \
    if (::geteuid() != 0) {                                               \
      if (on_ci()) FAIL() << "the podman checks need root";              \
      GTEST_SKIP() << "not root: cannot run podman as root and as nobody"; \
    }                                                                     \
  } while (0)

// A tools folder whose podman runs the real one as `nobody` with `home`.
struct NobodyPodman {
  testing::TempDir tools{"tw-podman-nobody"};
  testing::TempDir home{"tw-podman-home"};
  NobodyPodman() {
    const passwd* nobody = ::getpwnam("nobody");
    // Giving the folder away needs root, so a test must pass TIDEWHARF_REQUIRE_ROOT before it
    // creates this object.
    if (!nobody || ::chown(home.path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      throw std::runtime_error("cannot hand the home folder to nobody");
    }
    // The script leaves the caller's working folder, which nobody may be unable to enter, drops to
    // nobody, and sets HOME to the folder handed over above. Through exec podman's exit code
    // becomes the script's own, and "$@" keeps the arguments apart. The temporary stream closes
    // the file at the end of this statement, before it can be run.
    std::ofstream(tools / "podman") << "#!/bin/sh\ncd /\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups "
                                       "env HOME='"
                                    << home.path().string() << "' XDG_RUNTIME_DIR= " << kPodman << " \"$@\"\n";
    // A file made by a stream is not executable, so the right to run it is added here.
    std::filesystem::permissions(tools / "podman", std::filesystem::perms::owner_all);
  }
};

// Builds a Podman manager that looks for its tool in the one given folder and whose socket probe
// has the fixed answer false, so no socket on the host affects the status.
std::shared_ptr<ManagedEngineManager> real_manager(const std::filesystem::path& tools,
                                                   const std::filesystem::path& home) {
  auto runner = std::make_shared<SystemCliRunner>(fixed_tool_folders({tools}, {}));
  return std::make_shared<ManagedEngineManager>(ManagedEngine::PodmanMachine, home, std::move(runner),
                                                std::make_shared<FixedSocketProbe>(false));
}

TEST(RealPodman, VersionBelowTheFloor) {
  TIDEWHARF_REQUIRE_PODMAN();
  const CliOutcome version =
      testing::run_async(run_tool("podman", {"--version"}, std::chrono::seconds(10), fixed_tool_folders({"/usr/bin"}, {})));
  // Throws when the outcome is not a finished run with output, which fails the test before the
  // checks below.
  const auto& out = std::get<CliOutput>(version);
  EXPECT_TRUE(out.success);
  // Pins the packaged version: a newer podman package means changing the version here and in the
  // root test.
  EXPECT_EQ(parse_cli_version(out.stdout_text), "4.3.1");
  EXPECT_TRUE(version_below_floor("4.3.1", kPodmanVersionFloor));
}

TEST(RealPodman, MachineCommandsRefuseRoot) {
  TIDEWHARF_REQUIRE_PODMAN();
  TIDEWHARF_REQUIRE_ROOT();
  testing::TempDir home("tw-podman-root");
  auto manager = real_manager("/usr/bin", home.path());
  const ManagedEngineStatus status = testing::run_async(refresh_managed_engine_status(*manager));
  EXPECT_TRUE(status.cli_installed);
  // The version query works even for root; only the machine commands are refused.
  EXPECT_EQ(status.cli_version, "4.3.1");
  EXPECT_TRUE(status.below_version_floor);
  EXPECT_FALSE(status.vm_exists);
  EXPECT_EQ(status.state, ManagedEngineState::Idle);
  // The refusal is kept as an error, and the VM counts as not existing.
  EXPECT_EQ(status.last_error, "Error: cannot run command \"podman machine inspect\" as root");
}

// As an ordinary user without machines: inspect exits 125 ("VM does not
// exist") and the list is empty. The stand-in, given the same answers,
// gives the same status.
TEST(RealPodman, NoMachineForAnOrdinaryUserAndTheStandInAgrees) {
  TIDEWHARF_REQUIRE_PODMAN();
  TIDEWHARF_REQUIRE_ROOT();
  // Owns both temporary folders, so it has to live until the last run of this test.
  NobodyPodman nobody;
  auto manager = real_manager(nobody.tools.path(), nobody.home.path());
  const ManagedEngineStatus status = testing::run_async(refresh_managed_engine_status(*manager));
  EXPECT_TRUE(status.cli_installed);
  EXPECT_FALSE(status.vm_exists);
  EXPECT_FALSE(status.other_profiles_exist);
  // Unlike the refusal for root, the answer that the VM does not exist is a normal finding and
  // leaves no error.
  EXPECT_EQ(status.last_error, std::nullopt);
  EXPECT_EQ(status.state, ManagedEngineState::Idle);

  const std::filesystem::path tools = nobody.tools.path();
  const SystemCliRunner real(fixed_tool_folders({tools}, {}));
  MachineFixture f;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"machine", "inspect", "podman-machine-default"}, {"machine", "list", "--format", "json"}}) {
    // The key under which the answer is stored, in the same space-joined form as the other
    // scripted lines.
    std::string line = "podman";
    for (const auto& arg : args) line += " " + arg;
    const CliOutcome outcome = testing::run_async(real.run("podman", args, std::chrono::seconds(10)));
    const auto& out = std::get<CliOutput>(outcome);
    // The argument count tells the commands apart: 1 is the version, 3 the inspect and 4 the list.
    if (args.size() == 3) {
      EXPECT_FALSE(out.success);
      EXPECT_EQ(out.stderr_text, "Error: podman-machine-default: VM does not exist\n");
    }
    if (args.size() == 4) EXPECT_EQ(out.stdout_text.substr(0, 2), "[]");
    // Only success or failure is carried over: every failure is replayed as exit 125.
    f.say(line, out.stdout_text, out.success ? 0 : 125, out.stderr_text);
  }
  // Uses the same home as the real manager, so that paths in the two statuses agree; only the
  // tools folder differs.
  auto stand_in = std::make_shared<ManagedEngineManager>(
      ManagedEngine::PodmanMachine, nobody.home.path(),
      std::make_shared<SystemCliRunner>(fixed_tool_folders({f.tools.dir()}, {})),
      std::make_shared<FixedSocketProbe>(false));
  EXPECT_EQ(status_text(testing::run_async(refresh_managed_engine_status(*stand_in))), status_text(status));
}

}  // namespace
}  // namespace tidewharf::core::managed_engine
