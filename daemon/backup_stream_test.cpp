// Container backup and restore through the daemon's stream endpoint on the
// test engine: the round trip with its frames, what is left behind, the
// clean-up of a client that leaves, and one backup per container at a time.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>

#include "core/backup/gzip_stream.hpp"
#include "core/backup/tar_stream.hpp"
#include "daemon/stream_test_support.hpp"
#include "ipc_types/backup.hpp"
#include "testing/loopback_listener.hpp"
#include "testing/paths.hpp"

namespace tidewharf::daemon {
namespace {

using namespace test_support;
namespace fs = std::filesystem;
using Progress = ipc::ContainerBackupProgress;

// Temporary folders of the daemon's jobs land here, so the test sees them.
class ScopedTmpdir {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // become invalid once the variable changes. The variable belongs to the whole process, so it
  // must be set before the job that should use it starts.
  explicit ScopedTmpdir(const fs::path& dir) {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    // The folder must exist up front: the tests call fs::is_empty on it, which throws for a
    // missing path, even when a job never wrote there.
    fs::create_directories(dir);
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  ~ScopedTmpdir() {
    // A variable that was unset before is removed again, not set to an empty string, so later
    // tests see the same environment as earlier ones.
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  // Empty means TMPDIR was not set at all, which differs from set but empty.
  std::optional<std::string> old_;
};

// Fixture that owns one subject container with its volume, bind folder, network and image tag. The
// names carry the process id, so parallel runs against one engine do not collide, and the queries
// below look only at this run's leftovers.
class BackupStreams : public DaemonStreams {
 protected:
  ::tidewharf::testing::EngineReply request(const std::string& method, const std::string& path, const std::string& body = "") {
    // Needs a non-null engine_; TearDown checks for that before it calls this.
    return ::tidewharf::testing::engine_request(*engine_, method, path, body);
  }
  json inspect(const std::string& what) {
    auto reply = request("GET", what);
    // EXPECT is used because ASSERT cannot return a value from a function. A bad status is
    // recorded as a failure and gives an empty object, so an error body is never parsed as a
    // container document.
    EXPECT_EQ(reply.status, 200) << what << ": " << reply.body;
    return reply.status == 200 ? json::parse(reply.body) : json::object();
  }
  // Runs a short alpine container with `binds` and returns what it printed.
  std::string run(const std::vector<std::string>& binds, const std::string& script) {
    // With a terminal attached the engine sends the log as plain bytes. Without it each chunk
    // would carry a binary stream header, and the returned text could not be compared directly.
    json body{{"Image", "alpine:latest"}, {"Cmd", {"sh", "-c", script}}, {"Tty", true},
              {"HostConfig", {{"Binds", binds}}}};
    auto created = request("POST", "/containers/create", body.dump());
    EXPECT_EQ(created.status, 201) << created.body;
    const std::string id = json::parse(created.body)["Id"];
    request("POST", "/containers/" + id + "/start");
    // Waits for the script to exit, so that the log is complete and the volume holds its final
    // content before anything else uses it.
    request("POST", "/containers/" + id + "/wait");
    const std::string out = request("GET", "/containers/" + id + "/logs?stdout=1&stderr=1").body;
    request("DELETE", "/containers/" + id + "?force=true");
    return out;
  }
  // Names, modes, kinds, sizes and contents below /v.
  std::string listing(const std::string& volume) {
    // Sorting makes the text independent of directory order, and stat reports a symlink itself,
    // not its target. If one of the files named in cat is missing, the error text becomes part of
    // the result, so two listings of a changed volume still compare equal.
    return run({volume + ":/v"},
               "cd /v && find . | sort | while read f; do stat -c '%n %a %F %s' \"$f\"; done; "
               "cat .hidden private sub/deep");
  }
  // Image repository names must be lower case, so the prefix spells "web" although name_ contains
  // "Web". With process id 4242, container tw-bks-Web-4242 is looked up as
  // tidewharf-backup/tw-bks-web-4242.
  std::vector<std::string> backup_images() {
    std::vector<std::string> out;
    for (const auto& image : json::parse(request("GET", "/images/json").body)) {
      // Untagged images may have the key missing or null; both give a loop with no passes.
      for (const auto& tag : image.value("RepoTags", json::array())) {
        // rfind with start position 0 can only match at the beginning, so this is a prefix test
        // that does not scan the rest of the tag.
        if (tag.get<std::string>().rfind("tidewharf-backup/tw-bks-web-" + suffix_, 0) == 0) out.push_back(tag);
      }
    }
    return out;
  }
  // Counts matching mounts, not containers: a helper with two of them adds two. That is enough
  // here, since the tests only compare the result with zero.
  std::size_t helpers() {
    // The encoded filter reads {"label":["tidewharf.backup=true"]}. The all=true part matters
    // because a helper that was created or has exited, but was not removed, is also a leftover.
    auto reply =
        request("GET", "/containers/json?all=true&filters=%7B%22label%22%3A%5B%22tidewharf.backup%3Dtrue%22%5D%7D");
    // Only this test's helpers: those that mount its volumes or folders.
    std::size_t count = 0;
    for (const auto& c : json::parse(reply.body)) {
      for (const auto& m : c.value("Mounts", json::array())) {
        // A bind mount has no Name, so the default is an empty string, which cannot start with
        // volume_. The prefix match also covers the volume that a rename restore creates with
        // "-restored" appended.
        const std::string source = m.value("Source", ""), name = m.value("Name", "");
        if (source.rfind(work_.path().string(), 0) == 0 || name.rfind(volume_, 0) == 0) ++count;
      }
    }
    return count;
  }
  // The pointers refer into `frames`, so the caller must keep that container alive and unchanged
  // while using them. Frames that carry no item, such as the closing End frame, are dropped.
  std::vector<const Progress*> items(const Frames<Progress>& frames) {
    std::vector<const Progress*> out;
    for (const auto& f : frames) {
      if (const auto* item = f.kind.item()) out.push_back(item);
    }
    return out;
  }
  // Turns each stage into text such as "Exporting image 3/7", so one vector comparison checks
  // names, numbering and order together. Other items, such as the completion record, are skipped.
  std::vector<std::string> stage_names(const Frames<Progress>& frames) {
    std::vector<std::string> out;
    for (const auto* item : items(frames)) {
      if (const auto* s = std::get_if<ipc::BackupStage>(&item->value)) {
        out.push_back(s->name + " " + std::to_string(s->current) + "/" + std::to_string(s->total));
      }
    }
    return out;
  }
  // Looks only at the last frame, where a failed stream ends with its error. No frames, or a last
  // frame of another kind, gives an empty string, so it can be used as a failure message at any
  // time.
  std::string error_of(const Frames<Progress>& frames) {
    return !frames.empty() && frames.back().kind.error() ? frames.back().kind.error()->message : std::string();
  }

  // A running container with a filled named volume, a bind mount, a user
  // network with an alias and a published port.
  void make_subject() {
    fs::create_directories(bind_);
    // The temporary stream closes at the end of the statement, so the data is on disk before a
    // container mounts the folder.
    std::ofstream(bind_ / "bound.txt") << "bound data";
    ASSERT_EQ(request("POST", "/volumes/create", json{{"Name", volume_}}.dump()).status, 201);
    // Each entry covers something a copy could lose: a hidden file, a nested folder, a symlink and
    // a mode of 600. All of them show up in listing().
    run({volume_ + ":/v"},
        "mkdir -p /v/sub && echo hidden > /v/.hidden && echo deep > /v/sub/deep && ln -s .hidden /v/link && "
        "echo secret > /v/private && chmod 600 /v/private");
    ASSERT_EQ(request("POST", "/networks/create", json{{"Name", network_}}.dump()).status, 201);
    // The subject runs an image name of its own: a restore gives the image its
    // archived name back, which must not move the name other tests share.
    ASSERT_EQ(request("POST", std::string("/images/") + ::tidewharf::testing::kTestImage + "/tag?repo=tw-bks-src-" +
                                  suffix_ + "&tag=1")
                  .status,
              201);
    // An empty HostPort lets the engine choose a free port. The triple braces there make an array
    // holding one object, which is the shape the engine expects for the bindings of a port.
    json body{{"Image", image_},
              {"Cmd", {"sh", "-c", "sleep 600"}},
              {"ExposedPorts", {{"80/tcp", json::object()}}},
              {"HostConfig",
               {{"Binds", {volume_ + ":/data", bind_.string() + ":/bound"}},
                {"PortBindings", {{"80/tcp", {{{"HostPort", ""}}}}}}}},
              {"NetworkingConfig", {{"EndpointsConfig", {{network_, {{"Aliases", {"web-alias"}}}}}}}}};
    auto created = request("POST", "/containers/create?name=" + name_, body.dump());
    ASSERT_EQ(created.status, 201) << created.body;
    // The full id is kept because backups are registered under it; backup_body sends only a
    // shortened form.
    id_ = json::parse(created.body)["Id"];
    ASSERT_EQ(request("POST", "/containers/" + id_ + "/start").status, 204);
  }
  void TearDown() override {
    // engine_ can be null, and then there is nothing to delete. The container goes first because
    // the engine will not remove a volume or network that it still uses. Statuses are ignored,
    // since a test may have removed some of these already. A restored container has the same name,
    // so the first request covers it too.
    if (engine_) {
      request("DELETE", "/containers/" + name_ + "?force=true");
      request("DELETE", "/volumes/" + volume_ + "?force=true");
      request("DELETE", "/volumes/" + volume_ + "-restored?force=true");
      request("DELETE", "/networks/" + network_);
      request("DELETE", "/images/" + image_ + "?force=true");
    }
    DaemonStreams::TearDown();
  }
  json backup_body(const fs::path& out, bool overwrite = false) {
    // Sends the 12-character short id, so the daemon has to resolve it to the full one. Bind mount
    // indices count bind mounts alone: the subject's Binds list has the volume first and the host
    // folder second, yet the folder is index 0.
    return {{"containerId", id_.substr(0, 12)},
            {"outputPath", out.string()},
            {"pause", true},
            {"includeBindMountIndices", {0}},
            {"overwriteOutput", overwrite}};
  }
  json restore_body(const fs::path& archive, const std::string& strategy, json remaps) {
    // The container gets its old name back, so any container with that name must be gone before
    // the restore. The remaps argument is a JSON array, and an empty one means no bind mount is
    // remapped.
    return {{"params",
             {{"archivePath", archive.string()},
              {"containerName", name_},
              {"volumeStrategy", strategy},
              {"portBindings",
               {{{"hostIp", "127.0.0.1"}, {"hostPort", port_}, {"containerPort", 80}, {"protocol", "tcp"}}}},
              {"bindMountRemaps", std::move(remaps)}}},
            {"confirm", true}};
  }

  ::tidewharf::testing::TempDir work_{"tw-backup-stream"};
  // Members are initialised in declaration order, so work_ has to stay above this one, and suffix_
  // above the names built from it.
  fs::path bind_ = work_ / "bind";
  std::string suffix_ = std::to_string(::getpid());
  std::string name_ = "tw-bks-Web-" + suffix_;
  std::string volume_ = "tw-bks-vol-" + suffix_;
  std::string network_ = "tw-bks-net-" + suffix_;
  std::string image_ = "tw-bks-src-" + suffix_ + ":1";
  std::string id_;
  std::uint16_t port_ = ::tidewharf::testing::unused_loopback_port();
};

TEST_F(BackupStreams, RoundTripThroughTheDaemon) {
  make_subject();
  // Taken before the backup, as the reference for the restored volume at the end of the test.
  const std::string before = listing(volume_);
  ScopedTmpdir tmp(work_ / "tmp");
  const fs::path archive = work_ / "web.tar.gz";

  const auto frames = read_stream<Progress>("/v1/container/backup:stream", backup_body(archive));
  expect_numbered(frames);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(frames.back().kind.type(), StreamFrameType::End) << error_of(frames);
  // The list ends at 6/7: the last item of the stream is the completion record checked below, not
  // a seventh stage.
  EXPECT_EQ(stage_names(frames),
            (std::vector<std::string>{"Inspecting container 1/7", "Committing container 2/7", "Exporting image 3/7",
                                      "Backing up volume: " + volume_ + " 4/7",
                                      "Backing up bind mount: " + bind_.string() + " 5/7", "Packing archive 6/7"}));
  const auto progress = items(frames);
  ASSERT_FALSE(progress.empty());
  const auto* done = std::get_if<ipc::BackupCompleted>(&progress.back()->value);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->path, archive.string());
  EXPECT_EQ(done->size, fs::file_size(archive));
  struct stat st{};
  ASSERT_EQ(::stat(archive.c_str(), &st), 0);
  // The mask drops the file type bits. Only the owner may read the archive, which can hold private
  // volume data.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Nothing left behind, and the container runs again.
  const json state = inspect("/containers/" + id_ + "/json")["State"];
  // A paused container also reports Running as true, so Paused needs its own check to show that
  // the pause was lifted.
  EXPECT_TRUE(state["Running"].get<bool>());
  EXPECT_FALSE(state["Paused"].get<bool>());
  EXPECT_TRUE(backup_images().empty());
  EXPECT_EQ(helpers(), 0u);
  EXPECT_TRUE(fs::is_empty(work_ / "tmp"));
  EXPECT_FALSE(shared_->backup_helpers->contains("LOCALHOST", id_));

  // Gone, then back from the archive.
  request("DELETE", "/containers/" + id_ + "?force=true");
  request("DELETE", "/volumes/" + volume_);
  // With the container, the volume and this folder gone, matching data afterwards can only have
  // come from the archive.
  fs::remove_all(bind_);
  const fs::path new_bind = work_ / "restored-bind";
  const auto restored = read_stream<Progress>(
      "/v1/container/restore:stream",
      restore_body(archive, "overwrite", {{{"index", 0}, {"newHostPath", new_bind.string()}, {"restoreData", true}}}));
  expect_numbered(restored);
  ASSERT_EQ(restored.back().kind.type(), StreamFrameType::End) << error_of(restored);
  // The bind mount data is restored before the container is created, while the volumes are filled
  // after it.
  EXPECT_EQ(stage_names(restored),
            (std::vector<std::string>{"Extracting archive 1/6", "Loading image 2/6", "Preparing networks 3/6",
                                      "Restoring bind mount: " + new_bind.string() + " 4/6", "Creating container 5/6",
                                      "Restoring volumes 6/6"}));
  const auto* completed = std::get_if<ipc::RestoreCompleted>(&items(restored).back()->value);
  ASSERT_NE(completed, nullptr);
  json doc = inspect("/containers/" + completed->container_id + "/json");
  // The engine reports container names with a leading slash.
  EXPECT_EQ(doc["Name"], "/" + name_);
  EXPECT_EQ(doc["Config"]["Image"], image_);
  EXPECT_EQ(doc["HostConfig"]["Binds"], json({volume_ + ":/data", new_bind.string() + ":/bound"}));
  EXPECT_EQ(doc["HostConfig"]["PortBindings"],
            json::parse(R"({"80/tcp":[{"HostIp":"127.0.0.1","HostPort":")" + std::to_string(port_) + R"("}]})"));
  EXPECT_EQ(doc["NetworkSettings"]["Networks"][network_]["Aliases"][0], "web-alias");
  EXPECT_EQ(listing(volume_), before);
  EXPECT_EQ(::tidewharf::testing::read_file(new_bind / "bound.txt"), "bound data");
  EXPECT_TRUE(backup_images().empty());
  EXPECT_EQ(helpers(), 0u);
  EXPECT_TRUE(fs::is_empty(work_ / "tmp"));
}

TEST_F(BackupStreams, AClientThatLeavesGetsEverythingUndone) {
  make_subject();
  ScopedTmpdir tmp(work_ / "tmp");
  const fs::path archive = work_ / "earlier.tar.gz";
  // Existing content that an abandoned backup must leave alone, even though the request allows
  // overwriting.
  std::ofstream(archive) << "the earlier archive";

  // Builds the predicate that tells read_stream when to hang up. The prefix is captured by value
  // because the returned lambda outlives the argument. A prefix is enough since some stage names
  // end in a volume name or path. Frames without a stage give false.
  auto leave_at = [](const std::string& prefix) {
    return [prefix](const ipc::StreamFrameEnvelope<Progress>& f) {
      const auto* item = f.kind.item();
      const auto* s = item ? std::get_if<ipc::BackupStage>(&item->value) : nullptr;
      return s && s->name.rfind(prefix, 0) == 0;
    };
  };
  // Leaves at stage 4, when the commit stage has already passed, so there is an intermediate image
  // to remove as well as a container to resume.
  read_stream<Progress>("/v1/container/backup:stream", backup_body(archive, true), leave_at("Backing up volume"));
  // Clean-up runs on after the client has gone, hence the polling. The next three checks do not
  // poll, so they rely on the container being resumed and the image removed before the
  // registration is dropped. Helpers and temporary folders may take longer and are polled
  // separately.
  EXPECT_TRUE(wait_until([&] { return !shared_->backup_helpers->contains("LOCALHOST", id_); }));
  EXPECT_FALSE(inspect("/containers/" + id_ + "/json")["State"]["Paused"].get<bool>());
  EXPECT_TRUE(backup_images().empty());
  EXPECT_EQ(::tidewharf::testing::read_file(archive), "the earlier archive");
  EXPECT_TRUE(wait_until([&] { return helpers() == 0 && fs::is_empty(work_ / "tmp"); }));

  // A finished archive, then a restore left at the container's creation.
  const fs::path good = work_ / "good.tar.gz";
  auto frames = read_stream<Progress>("/v1/container/backup:stream", backup_body(good));
  ASSERT_EQ(frames.back().kind.type(), StreamFrameType::End) << error_of(frames);
  request("DELETE", "/containers/" + id_ + "?force=true");
  read_stream<Progress>("/v1/container/restore:stream", restore_body(good, "skip", json::array()),
                        leave_at("Creating container"));
  // The name must become unknown again, whether the restore had already created the container or
  // not.
  EXPECT_TRUE(wait_until([&] { return request("GET", "/containers/" + name_ + "/json").status == 404; }));
  EXPECT_TRUE(wait_until([&] { return backup_images().empty() && helpers() == 0; }));
  // This tag was there before the restore, so undoing the restore must not take it away.
  EXPECT_EQ(request("GET", "/images/" + image_ + "/json").status, 200);
}

TEST_F(BackupStreams, VolumeStrategiesPortsAndBindRemaps) {
  make_subject();
  const std::string original = listing(volume_);
  ScopedTmpdir tmp(work_ / "tmp");
  const fs::path archive = work_ / "web.tar.gz";
  ASSERT_EQ(read_stream<Progress>("/v1/container/backup:stream", backup_body(archive)).back().kind.type(),
            StreamFrameType::End);
  request("DELETE", "/containers/" + id_ + "?force=true");
  // Runs one restore and returns the new container's inspect document. The container is deleted
  // before returning, so the next call can reuse its name and port, while the volumes stay for the
  // caller to examine.
  auto restore = [&](const std::string& strategy, json remaps, bool ports) {
    json body = restore_body(archive, strategy, std::move(remaps));
    // Removes the key altogether, which is different from sending an empty list.
    if (!ports) body["params"].erase("portBindings");
    const auto frames = read_stream<Progress>("/v1/container/restore:stream", body);
    EXPECT_EQ(frames.back().kind.type(), StreamFrameType::End) << error_of(frames);
    const auto* done = std::get_if<ipc::RestoreCompleted>(&items(frames).back()->value);
    json doc = done ? inspect("/containers/" + done->container_id + "/json") : json::object();
    request("DELETE", "/containers/" + name_ + "?force=true");
    return doc;
  };

  // Overwrite clears what the volume held, hidden files and 10,000 others.
  run({volume_ + ":/v"}, "mkdir /v/many && cd /v/many && seq 1 10000 | xargs touch && touch /v/.stale");
  json doc = restore("overwrite", json::array(), true);
  EXPECT_EQ(listing(volume_), original);
  // No remap: the host-path bind is left out; no ports asked: none published.
  EXPECT_EQ(doc["HostConfig"]["Binds"], json({volume_ + ":/data"}));

  // Skip leaves an existing volume as it was.
  run({volume_ + ":/v"}, "rm -rf /v/* /v/.hidden && echo changed > /v/marker");
  const std::string changed = listing(volume_);
  doc = restore("skip", json::array(), false);
  EXPECT_EQ(listing(volume_), changed);
  // No published ports may be reported as null or as an empty object, so both are accepted.
  EXPECT_TRUE(doc["HostConfig"]["PortBindings"].is_null() || doc["HostConfig"]["PortBindings"].empty());

  // Rename fills "-restored", which the container mounts; a bind remapped
  // without its data points at the new path and nothing is copied there.
  const fs::path empty_target = work_ / "no-data";
  doc = restore("rename", {{{"index", 0}, {"newHostPath", empty_target.string()}, {"restoreData", false}}}, true);
  EXPECT_EQ(doc["HostConfig"]["Binds"], json({volume_ + "-restored:/data", empty_target.string() + ":/bound"}));
  EXPECT_EQ(listing(volume_ + "-restored"), original);
  // Rename writes to the new volume only; the old one still holds the marker content from the skip
  // step.
  EXPECT_EQ(listing(volume_), changed);
  EXPECT_FALSE(fs::exists(empty_target / "bound.txt"));
}

// Writes a gzip-compressed archive of (name, content) entries.
void write_archive(const fs::path& path, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Entries are staged under plain numbers because an archive name may contain slashes, as in
  // "volumes//etc.tar.gz", and would not work as a file name here.
  const fs::path staging = path.string() + ".d";
  fs::create_directories(staging);
  // The layers are stacked from the file outwards: tar bytes go through gzip into the file. Locals
  // are destroyed in reverse order, so each layer goes before the one it writes to.
  core::backup::FileSink file(path, true);
  core::backup::GzipEncoder gzip(file);
  core::backup::TarWriter tar(gzip);
  int n = 0;
  for (const auto& [name, content] : entries) {
    const fs::path staged = staging / std::to_string(n++);
    std::ofstream(staged, std::ios::binary) << content;
    tar.add_file(staged, name);
  }
  tar.finish();
}

TEST_F(BackupStreams, DamagedOrIncompleteArchivesCreateNothing) {
  ScopedTmpdir tmp(work_ / "tmp");
  // Builds a minimal manifest. With with_volume set it lists a volume as backed up, so an archive
  // without the matching volume entry is incomplete.
  auto manifest = [&](int version, bool with_volume) {
    json m{{"version", version}, {"tidewharf_version", "0.1.0"}, {"created_at", "2024-01-02T03:04:05+00:00"},
           {"container_name", name_}, {"container_id", "x"}, {"image", "tidewharf-test:latest"},
           {"paused_during_backup", false}, {"volumes", json::array()}, {"bind_mounts", json::array()}};
    if (with_volume) m["volumes"].push_back({{"name", volume_}, {"status", "ok"}, {"size_bytes", 1}});
    return m.dump();
  };
  const std::string config = R"({"container":{"Config":{"Image":"tidewharf-test:latest"}},"networks":{}})";
  const fs::path complete = work_ / "complete.tar.gz";
  // The image content is just "x", which no engine could load. That does not matter, because each
  // case below has to be refused before any image is loaded.
  write_archive(complete, {{"manifest.json", manifest(2, false)}, {"config.json", config}, {"image.tar", "x"}});
  const std::string good = ::tidewharf::testing::read_file(complete);

  // One damaged archive and the error it must cause. An empty message means only the code is
  // compared, as for the two cases of damaged bytes.
  struct Case {
    std::string what;
    std::function<void(const fs::path&)> make;
    json remaps;
    std::string code;
    std::string message;
  };
  // The first case cuts 20 bytes. A gzip trailer takes 8, so the cut also removes the last 12
  // bytes of compressed data.
  const std::vector<Case> cases{
      {"truncated", [&](const fs::path& p) { std::ofstream(p, std::ios::binary) << good.substr(0, good.size() - 20); },
       json::array(), "io_error", ""},
      {"flipped byte",
       [&](const fs::path& p) {
         std::string bytes = good;
         // XOR with 0x08 flips a single bit, so the byte is certain to change, for example 0x41 to
         // 0x49. The length stays the same, so the damage has to be found from the content.
         bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x08);
         std::ofstream(p, std::ios::binary) << bytes;
       },
       json::array(), "io_error", ""},
      {"missing image",
       [&](const fs::path& p) { write_archive(p, {{"manifest.json", manifest(2, false)}, {"config.json", config}}); },
       json::array(), "invalid_param", "invalid param: invalid backup: missing image.tar"},
      {"missing volume data",
       [&](const fs::path& p) {
         write_archive(p, {{"manifest.json", manifest(2, true)}, {"config.json", config}, {"image.tar", "x"}});
       },
       json::array(), "invalid_param", "invalid param: invalid backup: missing volumes/" + volume_ + ".tar.gz"},
      {"volume named like a host path",
       [&](const fs::path& p) {
         json m = json::parse(manifest(2, false));
         // Used as a mount source, a name starting with a slash would mean a host folder. The
         // archive does contain data for this entry, so the refusal must come from the name and
         // not from missing data.
         m["volumes"].push_back({{"name", "/etc"}, {"status", "ok"}, {"size_bytes", 1}});
         write_archive(p, {{"manifest.json", m.dump()}, {"config.json", config}, {"image.tar", "x"},
                           {"volumes//etc.tar.gz", "x"}});
       },
       json::array(), "invalid_param", "invalid param: invalid backup: bad volume name /etc"},
      {"version 3",
       [&](const fs::path& p) {
         write_archive(p, {{"manifest.json", manifest(3, false)}, {"config.json", config}, {"image.tar", "x"}});
       },
       json::array(), "invalid_param", "invalid param: backup format version 3 is not supported"},
      {"unknown remap", [&](const fs::path& p) { fs::copy_file(complete, p); },
       {{{"index", 7}, {"newHostPath", "/x"}, {"restoreData", true}}}, "invalid_param",
       "invalid param: bindMountRemaps contains unknown bind mount index 7"},
  };
  for (const auto& c : cases) {
    // The distance from the first element gives the index, so the files are case-0.tar.gz,
    // case-1.tar.gz and so on. This needs the loop variable to be a reference. Separate names also
    // matter to fs::copy_file, which fails if the target exists.
    const fs::path archive = work_ / ("case-" + std::to_string(&c - cases.data()) + ".tar.gz");
    c.make(archive);
    const auto frames = read_stream<Progress>("/v1/container/restore:stream", restore_body(archive, "overwrite", c.remaps));
    ASSERT_FALSE(frames.empty()) << c.what;
    const auto* error = frames.back().kind.error();
    // Must stop the test on failure, as the pointer is dereferenced next.
    ASSERT_NE(error, nullptr) << c.what;
    EXPECT_EQ(error->code, c.code) << c.what << ": " << error->message;
    if (!c.message.empty()) {
      EXPECT_EQ(error->message, c.message) << c.what;
    }
    // Not even the extraction stage may be announced: the archive and the remaps are checked
    // before the first stage.
    EXPECT_TRUE(stage_names(frames).empty()) << c.what;
    EXPECT_EQ(request("GET", "/containers/" + name_ + "/json").status, 404) << c.what;
    // This test never calls make_subject, so a volume or container found here could only have been
    // created by the refused restore.
    EXPECT_EQ(request("GET", "/volumes/" + volume_).status, 404) << c.what;
  }
  EXPECT_TRUE(fs::is_empty(work_ / "tmp"));
}

TEST_F(BackupStreams, OneBackupPerContainerAndHost) {
  make_subject();
  // A backup of the container is running (registered under its full id).
  auto running = shared_->backup_helpers->register_backup("LOCALHOST", id_);
  // The request uses the container's name while the entry is stored under the full id, so the
  // clash is found only if the daemon resolves the name first.
  const auto frames = read_stream<Progress>("/v1/container/backup:stream",
                                            {{"containerId", name_},
                                             {"outputPath", (work_ / "second.tar.gz").string()},
                                             {"pause", false},
                                             {"includeBindMountIndices", json::array()},
                                             {"overwriteOutput", false}});
  EXPECT_EQ(error_of(frames), "invalid param: backup already running for container " + id_ + " on host LOCALHOST");
  // The refusal must come before the output file is opened.
  EXPECT_FALSE(fs::exists(work_ / "second.tar.gz"));
  running.release();
  EXPECT_FALSE(shared_->backup_helpers->contains("LOCALHOST", id_));
}

}  // namespace
}  // namespace tidewharf::daemon
