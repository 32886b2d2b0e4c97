// What `container backup` and `container restore` send and print.

#include "cli/commands/container_backup.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli/cli_error.hpp"
#include "cli/stream/progress.hpp"

namespace tidewharf::cli::commands {
namespace {

TEST(ContainerBackupCommand, PortMappingsAndRemaps) {
  const auto port = parse_port_mapping("8080:80");
  // Two different numbers are used so that swapped ports would show: host 80 comes first in the
  // record although it was typed last.
  EXPECT_EQ(port, (ipc::PortMapping{"", 80, 8080, "tcp"}));
  // "080" is read as decimal 80; a leading zero does not make it octal.
  EXPECT_EQ(parse_port_mapping("+80:080"), (ipc::PortMapping{"", 80, 80, "tcp"}));
  // Between them the rows cover a missing and an extra colon, an empty side, a minus sign, 65536
  // as one above the limit, a plus sign without digits, and a space inside the number.
  for (const std::string bad : {"80", "80:", ":80", "1:2:3", "-1:80", "80:65536", "+:80", "8 0:80"}) {
    try {
      parse_port_mapping(bad);
      ADD_FAILURE() << bad;
    } catch (const CliError& e) {
      EXPECT_STREQ(e.what(), "port mapping must be <container-port>:<host-port>") << bad;
    }
  }
  // Only "=" separates the parts, so the colon of a Windows drive stays in the path.
  EXPECT_EQ(parse_bind_mount_remap("0=D:\\data", true), (ipc::BindMountRemap{0, "D:\\data", true}));
  EXPECT_EQ(parse_bind_mount_remap("2=", false), (ipc::BindMountRemap{2, "", false}));
  EXPECT_EQ(parse_bind_mount_remap("+4=/a=b", true), (ipc::BindMountRemap{4, "/a=b", true}));
  // 4294967296 is 2^32, one more than a 32-bit index can hold. The others have a letter for an
  // index, an empty index and no "=" at all.
  for (const std::string bad : {"x=/a", "=/a", "/a", "4294967296=/a"}) {
    try {
      parse_bind_mount_remap(bad, true);
      ADD_FAILURE() << bad;
    } catch (const CliError& e) {
      EXPECT_STREQ(e.what(), "bind mount remap must be <index>=<host-path>") << bad;
    }
  }
}

TEST(ContainerBackupCommand, BackupParameters) {
  const auto cwd = std::filesystem::current_path();
  // Stands in for the daemon query and fails the test when called, which proves that the targets
  // are not fetched without the flag.
  auto no_targets = []() -> BackupTargetsPreview {
    ADD_FAILURE() << "targets asked without the safe flag";
    return {};
  };
  grammar::BackupCommand plain{.container = "web", .output = "out.tar.gz"};
  // The third value is the pause flag, the inverse of no_pause, so a command that sets nothing
  // sends true.
  EXPECT_EQ(backup_params(plain, no_targets),
            (ipc::BackupContainerParams{"web", (cwd / "out.tar.gz").string(), true, {}, false}));
  grammar::BackupCommand flags{.container = "web", .output = "/o", .no_pause = true, .include_bind_mount = {3, 1, 3},
                               .force = true};
  // Order and the repeated 3 survive, since sorting and removing duplicates happen only with the
  // safe flag.
  EXPECT_EQ(backup_params(flags, no_targets), (ipc::BackupContainerParams{"web", "/o", false, {3, 1, 3}, true}));

  grammar::BackupCommand safe{.container = "web", .output = "/o", .include_bind_mount = {2, 0},
                              .include_all_safe_bind_mounts = true};
  auto targets = [] {
    BackupTargetsPreview preview;
    // Each of the last two mounts fails one condition: 1 is a file and 2 is not included. Only 0
    // is added by the flag.
    preview.bind_mounts = {{0, "/a", "/a", false, ipc::BindMountKind::Directory, true, 0, "ok"},
                           {1, "/f", "/f", false, ipc::BindMountKind::File, true, 0, "ok"},
                           {2, "/b", "/b", false, ipc::BindMountKind::Directory, false, 0, "skipped:user"}};
    return preview;
  };
  // The typed {2, 0} grows to {2, 0, 0} and ends as {0, 2}; index 2 remains because the user named
  // it, although the preview skips it.
  EXPECT_EQ(backup_params(safe, targets).include_bind_mount_indices, (std::vector<std::uint32_t>{0, 2}));
}

TEST(ContainerBackupCommand, RestoreParametersAndRefusal) {
  grammar::RestoreCommand bare{.archive = "/a.tar.gz"};
  // Unset ports are expected as nullopt, not as an empty list, and the default strategy arrives as
  // Rename.
  EXPECT_EQ(restore_params(bare),
            (ipc::RestoreContainerParams{"/a.tar.gz", std::nullopt, ipc::VolumeConflictStrategy::Rename, std::nullopt, {}}));
  grammar::RestoreCommand full{.archive = "/a.tar.gz",
                               .name = "copy",
                               .volume_strategy = grammar::RestoreVolumeStrategy::Overwrite,
                               .port = {"80:8080"},
                               .bind_mount = {"0=/x"},
                               .bind_mount_no_data = {"1=/y"}};
  // The remap with data comes before the one without, because the two flags are read one after the
  // other.
  EXPECT_EQ(restore_params(full),
            (ipc::RestoreContainerParams{"/a.tar.gz", "copy", ipc::VolumeConflictStrategy::Overwrite,
                                         std::vector<ipc::PortMapping>{{"", 8080, 80, "tcp"}},
                                         {{0, "/x", true}, {1, "/y", false}}}));
  // Two things are wrong at once, the port and the missing confirmation, so the message shows
  // which check runs first. The throw also keeps the test from starting a stream.
  grammar::RestoreCommand malformed{.archive = "/a", .port = {"nonsense"}};
  try {
    run_container_restore_command(malformed, std::nullopt, false);
    ADD_FAILURE();
  } catch (const CliError& e) {
    EXPECT_STREQ(e.what(), "restore requires --yes");
  }
}

TEST(ContainerBackupCommand, ProgressLines) {
  struct Case {
    ipc::ContainerBackupProgress progress;
    std::string line;
  };
  // One row for each of four progress kinds. A finished restore prints the bare id, while a
  // finished backup gets a sentence with path and size.
  for (const auto& c : std::vector<Case>{{{ipc::BackupStage{"Loading image", 2, 5}}, "[2/5] Loading image"},
                                         {{ipc::BackupBytesWritten{42}}, "written 42 bytes"},
                                         {{ipc::BackupCompleted{"/b.tar.gz", 9}}, "backup completed: /b.tar.gz (9 bytes)"},
                                         {{ipc::RestoreCompleted{"abc123"}}, "abc123"}}) {
    EXPECT_EQ(stream::render_backup_progress(c.progress), c.line);
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
