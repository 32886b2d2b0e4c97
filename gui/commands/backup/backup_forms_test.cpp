/*
 * Pins the exact texts and values that cross between the desktop shell and the core for backups.
 * Records and progress items are built in memory and compared as complete JSON text, so member
 * order counts as well as names. In the other direction, option objects are read from JSON, and
 * the restore options are then followed into the core's request. No engine is needed.
 */
#include "gui/commands/backup/backup_forms.hpp"

#include <gtest/gtest.h>

#include "gui/commands/args.hpp"
#include "gui/commands/backup/backup.hpp"
#include "ipc_types/backup_preview.hpp"

namespace tidewharf::gui::commands {
namespace {

using nlohmann::json;

// The expected texts include fields left at their defaults: empty strings, empty lists, false and
// 0 are written out, not skipped.
TEST(BackupDesktopForms, EveryFieldWrittenInSnakeCase) {
  ipc::BackupPreview preview;
  preview.manifest.version = 2;
  preview.manifest.tidewharf_version = "0.1.0";
  preview.manifest.volumes = {{"data", "ok", 7}};
  preview.suggested_name = "web";
  // Host port 8080 appears under both tcp and udp, and twice in port_conflicts: the form drops no
  // duplicates.
  preview.port_bindings = {{"", 8080, 80, "tcp"}, {"", 8080, 81, "udp"}};
  preview.port_conflicts = {8080, 8080};
  EXPECT_EQ(desktop_form(preview),
            R"({"manifest":{"version":2,"tidewharf_version":"0.1.0","created_at":"","container_name":"",)"
            R"("container_id":"","image":"","paused_during_backup":false,"volumes":[{"name":"data","status":"ok",)"
            R"("size_bytes":7}],"bind_mounts":[]},"bind_mounts":[],"bind_mounts_binds_count":0,"network_warnings":[],)"
            R"("container_name_conflict":false,"suggested_name":"web","volume_conflicts":[],"port_bindings":[)"
            R"({"host_ip":"","host_port":8080,"container_port":80,"protocol":"tcp"},{"host_ip":"","host_port":8080,)"
            R"("container_port":81,"protocol":"udp"}],"port_conflicts":[8080,8080]})");
  // Covers nesting: the probe's result is an object inside target_probe, tagged by its own
  // "result" key, and its snake_case value "non_empty" is there before the keys are rewritten.
  ipc::BindMountPreview mount{.index = 3, .original_host_path = "/srv", .container_path = "/s", .read_only = true,
                              .kind = ipc::BindMountKind::Other, .has_data = true, .size_bytes = 9,
                              .target_probe = {"/srv", ipc::TargetProbe::non_empty()}};
  EXPECT_EQ(desktop_form(mount),
            R"({"index":3,"original_host_path":"/srv","container_path":"/s","read_only":true,"kind":"other",)"
            R"("has_data":true,"size_bytes":9,"target_probe":{"path":"/srv","result":{"result":"non_empty"}}})");
  // An empty reason is still written, so a reader finds the key for every unknown result.
  EXPECT_EQ(desktop_form(ipc::TargetProbe::unknown("")), R"({"result":"unknown","reason":""})");
  EXPECT_EQ(desktop_form(ipc::NetworkMismatchWarning{"net", {"driver", "labels"}}),
            R"({"name":"net","mismatched_fields":["driver","labels"]})");
}

TEST(BackupDesktopForms, ProgressItems) {
  const std::pair<ipc::ContainerBackupProgress, std::string> cases[] = {
      {{ipc::BackupStage{"Committing container", 2, 7}}, R"({"type":"Stage","name":"Committing container","current":2,"total":7})"},
      {{ipc::BackupBytesWritten{1048576}}, R"({"type":"BytesWritten","bytes":1048576})"},
      {{ipc::BackupCompleted{"/b/web.tar.gz", 42}}, R"({"type":"Completed","path":"/b/web.tar.gz","size":42})"},
      {{ipc::RestoreCompleted{"c0ffee"}}, R"({"type":"Completed","path":"c0ffee","size":0})"},
  };
  // The restore case is the one that changes shape: "c0ffee" moves from container_id to path, and
  // size is 0 because a restore's completion carries none.
  for (const auto& [item, text] : cases) EXPECT_EQ(::tidewharf::json::to_text(desktop_backup_progress(item)), text);
}

// The options as the shell reads them, and what reaches the core restore.
TEST(BackupCommandOptions, ReadingAndTheRestoreRequest) {
  // Wraps the options in an argument object and reads them by name, so that a refusal carries the
  // command and argument names checked below.
  const auto backup_options = [](json options) {
    return required_arg<ipc::backup::BackupContainerOptions>(json{{"options", std::move(options)}}, "backup_container",
                                                             "options");
  };
  EXPECT_EQ(backup_options({{"pause", true}}), (ipc::backup::BackupContainerOptions{true, {}}));
  // The indices keep their order and the repeated 2, and the unknown key pauseAll is ignored.
  EXPECT_EQ(backup_options({{"pause", false}, {"include_bind_mount_indices", {2, 0, 2}}, {"pauseAll", 1}}),
            (ipc::backup::BackupContainerOptions{false, {2, 0, 2}}));
  // The three refusals are a required field left out, null in place of the object, and -1 where an
  // unsigned number is expected. Null is told apart from a missing argument by its own message.
  const std::pair<json, std::string> refused[] = {
      {{{"include_bind_mount_indices", {1}}}, "missing field `pause`"},
      {nullptr, "invalid type: null, expected struct BackupContainerOptions"},
      {{{"pause", true}, {"include_bind_mount_indices", {-1}}}, "expected u32"},
  };
  for (const auto& [options, reason] : refused) {
    try {
      backup_options(options);
      // Reached only when the options were accepted; without it, a case that does not throw would
      // pass unnoticed.
      ADD_FAILURE() << options;
    } catch (const InvalidArgs& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with("invalid args `options` for command `backup_container`: "));
      // The reason is searched for anywhere in the message, since "expected u32" is only a part of
      // it; the prefix above must match from the start.
      EXPECT_NE(std::string(e.what()).find(reason), std::string::npos) << e.what();
    }
  }

  // The archive path is passed beside the options because it is not one of them.
  const auto request = [](json options) {
    return restore_options_to_request(::tidewharf::json::read_value<ipc::backup::RestoreContainerOptions>(options), "/b/a.tar.gz");
  };
  // volume_strategy alone is enough to read the options; the checks below show what each omitted
  // one becomes.
  const auto plain = request({{"volume_strategy", "Rename"}});
  EXPECT_EQ(plain.archive_path, "/b/a.tar.gz");
  EXPECT_EQ(plain.volume_strategy, ipc::VolumeConflictStrategy::Rename);
  EXPECT_EQ(plain.container_name, std::nullopt);
  EXPECT_EQ(plain.port_bindings, std::nullopt) << "not given stays not given";
  EXPECT_TRUE(plain.bind_mount_remaps.empty());
  const auto given = request({{"container_name", "n"},
                              {"volume_strategy", "Skip"},
                              {"port_bindings", json::array()},
                              {"bind_mount_remaps", {{{"index", 1}, {"new_host_path", "/x"}, {"restore_data", true}}}}});
  EXPECT_EQ(given.container_name, "n");
  EXPECT_EQ(given.volume_strategy, ipc::VolumeConflictStrategy::Skip);
  EXPECT_EQ(given.port_bindings, std::vector<ipc::PortMapping>{}) << "an empty list stays a list";
  EXPECT_EQ(given.bind_mount_remaps, (std::vector<ipc::BindMountRemap>{{1, "/x", true}}));
  // The first binding leaves out host_ip and protocol and gets "" and "tcp"; the second gives all
  // four, which shows that the defaults do not override given values.
  const auto ports = request({{"volume_strategy", "Overwrite"},
                              {"port_bindings", {{{"host_port", 8080}, {"container_port", 80}},
                                                 {{"host_ip", "::1"}, {"host_port", 1}, {"container_port", 2},
                                                  {"protocol", "udp"}}}}});
  EXPECT_EQ(ports.port_bindings, (std::vector<ipc::PortMapping>{{"", 8080, 80, "tcp"}, {"::1", 1, 2, "udp"}}));
}

}  // namespace
}  // namespace tidewharf::gui::commands
