// The byte chain of backup archives without an engine: the gzip member's
// exact header, damaged and truncated files, the tar reader over it, the
// unpacking of a hostile archive, the progress thresholds, the manifest's
// exact text, and the pure rewrites of a restore.

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <fstream>
#include <iterator>
#include <set>

#include "core/backup/archive_unpack.hpp"
#include "core/backup/backup_archive.hpp"
#include "core/backup/backup_job.hpp"
#include "core/backup/job_progress.hpp"
#include "core/backup/gzip_stream.hpp"
#include "core/backup/restore_support.hpp"
#include "core/backup/tar_stream.hpp"
#include "core/error/core_api_error.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::backup {
namespace {

namespace fs = std::filesystem;
using error::CoreApiError;
using nlohmann::json;

// Binary mode keeps the bytes as they are on disk, which the comparisons of archive bytes rely on.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary stream closes at the end of the statement, so the file is complete when this
// returns. An existing file is overwritten.
void spit(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A staged folder packed as the backup writes it, without progress.
fs::path pack_fixture(const testing::TempDir& dir) {
  const fs::path staging = dir / "staging";
  fs::create_directories(staging / "volumes");
  spit(staging / "manifest.json", "{}");
  spit(staging / "config.json", R"({"container":null,"networks":{}})");
  // Large beside the other entries, so that its data, unlike theirs, gives a telling size when
  // read back; the first test sums it up to 300000.
  spit(staging / "image.tar", std::string(300000, 'i'));
  spit(staging / "volumes" / "v.tar.gz", "vol");
  const fs::path out = dir / "out.tar.gz";
  // Without replace an existing path is refused, so this fixture can be packed only once in each
  // temporary folder.
  FileSink file(out, false);
  // Each writer holds on to the one declared before it: tar bytes go into gzip, and gzip bytes
  // into the file.
  GzipEncoder gzip(file);
  TarWriter tar(gzip);
  tar.add_file(staging / "manifest.json", "manifest.json");
  tar.add_file(staging / "image.tar", "image.tar");
  tar.add_tree(staging / "volumes", "volumes");
  // The classic tar header has room for 100 bytes of name, so 120 characters force the extra
  // long-name record.
  tar.add_file(staging / "config.json", std::string(120, 'n'));  // a GNU long name
  tar.finish();
  return out;
}

TEST(BackupGzip, FixedHeaderPrivateFileAndReadBack) {
  testing::TempDir dir;
  const fs::path out = pack_fixture(dir);
  const std::string bytes = slurp(out);
  // The explicit length is needed because the fourth byte is zero; built from a plain C string,
  // the header would end after three bytes.
  const std::string header("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
  EXPECT_EQ(bytes.substr(0, 10), header);
  struct stat st{};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mask drops the file type bits. The archive is for its owner alone, although the entries
  // inside it carry 0644 and 0755.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  TarReader reader(out);
  TarEntryHead head;
  std::vector<std::pair<std::string, std::uint32_t>> seen;
  std::uint64_t image_size = 0;
  // Only image.tar has its data read; for the other entries, next() must skip the unread data by
  // itself to reach the following header.
  while (reader.next(head)) {
    seen.emplace_back(head.name, head.mode);
    if (head.name == "image.tar") reader.read_data([&](std::string_view p) { image_size += p.size(); });
  }
  // The order is that of the calls in pack_fixture. add_tree puts the folder itself, with a
  // trailing slash, before its content.
  const std::vector<std::pair<std::string, std::uint32_t>> expected{{"manifest.json", 0644},
                                                                    {"image.tar", 0644},
                                                                    {"volumes/", 0755},
                                                                    {"volumes/v.tar.gz", 0644},
                                                                    {std::string(120, 'n'), 0644}};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(image_size, 300000u);
  // An existing path is refused without replace.
  EXPECT_THROW(FileSink(out, false), CoreApiError);
}

TEST(BackupGzip, DamagedOrTruncatedFilesAreRefused) {
  testing::TempDir dir;
  const std::string good = slurp(pack_fixture(dir));
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::string flipped = good;
  // Changes one bit in the middle of the file, within the compressed data.
  flipped[good.size() / 2] = static_cast<char>(flipped[good.size() / 2] ^ 0x01);
  std::string bad_crc = good;
  // A gzip member ends with eight bytes, four of checksum and four of length. Six from the end is
  // thus the third checksum byte, so the data still unpacks and only the check can tell.
  bad_crc[good.size() - 6] = static_cast<char>(bad_crc[good.size() - 6] ^ 0x40);
  const std::vector<Case> cases{{"flipped byte", flipped},
                                {"wrong crc", bad_crc},
                                {"truncated", good.substr(0, good.size() - 100)},
                                {"not gzip", "plain text, not an archive"}};
  for (const auto& c : cases) {
    const fs::path p = dir / "case.tar.gz";
    spit(p, c.bytes);
    // Both opening and reading stand inside the try, since damage may show at the start, as with
    // plain text, or only at the end, as with a wrong checksum.
    try {
      TarReader reader(p);
      TarEntryHead head;
      while (reader.next(head)) {
      }
      // Does not end the test, so the remaining cases still run.
      ADD_FAILURE() << c.what << " was read";
    } catch (const CoreApiError& e) {
      EXPECT_EQ(e.kind(), CoreApiError::Kind::Io) << c.what;
    }
  }
  // A second member after the first is ignored.
  const fs::path twice = dir / "twice.tar.gz";
  spit(twice, good + good);
  TarReader reader(twice);
  TarEntryHead head;
  int entries = 0;
  while (reader.next(head)) ++entries;
  // One copy holds five entries: three files added by name, the folder and the file in it. Reading
  // both copies would give ten.
  EXPECT_EQ(entries, 5);
}

// An archive as an attacker might craft it.
void write_hostile(const fs::path& path, const fs::path& outside) {
  // Uses libarchive directly, because links, a device and names outside the target are set here by
  // hand rather than taken from files on disk.
  archive* a = archive_write_new();
  archive_write_set_format_gnutar(a);
  archive_write_add_filter_gzip(a);
  // ASSERT leaves only this function, not the test that called it.
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  // `link` is the target of a link entry and `hard` chooses its type; without a link the entry is
  // what `type` says.
  auto add = [&](const std::string& name, unsigned type, const std::string& data, const char* link = nullptr,
                 bool hard = false) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, type);
    archive_entry_set_perm(e, 0644);
    if (link && hard) archive_entry_set_hardlink(e, link);
    if (link && !hard) archive_entry_set_symlink(e, link);
    // The size is part of the entry's header, so it has to be set before the header is written.
    archive_entry_set_size(e, static_cast<la_int64_t>(data.size()));
    archive_write_header(a, e);
    if (!data.empty()) archive_write_data(a, data.data(), data.size());
    archive_entry_free(e);
  };
  add("../x", AE_IFREG, "up");
  add((outside / "abs").string(), AE_IFREG, "abs");
  // Has to come before "link/through": if the link were created, the next entry would be written
  // through it into `outside`.
  add("link", AE_IFLNK, "", outside.c_str());
  add("link/through", AE_IFREG, "through");
  add("hard", AE_IFREG, "", (outside / "target").c_str(), true);
  add("dev", AE_IFCHR, "");
  // Comes last, so finding it unpacked shows that the refused entries did not stop the run.
  add("ok/file.txt", AE_IFREG, "fine");
  archive_write_close(a);
  archive_write_free(a);
}

TEST(BackupUnpack, WritesOnlyFilesAndFoldersInside) {
  testing::TempDir dir;
  const fs::path outside = dir / "outside";
  // Two levels deep, so that "../x" would land in dir/into, where the test can look for it.
  const fs::path into = dir / "into" / "deep";
  fs::create_directories(outside);
  fs::create_directories(into);
  spit(outside / "target", "keep");
  write_hostile(dir / "hostile.tar.gz", outside);
  unpack_backup_archive(dir / "hostile.tar.gz", into);

  EXPECT_FALSE(fs::exists(dir / "into" / "x"));
  EXPECT_FALSE(fs::exists(outside / "abs"));
  EXPECT_FALSE(fs::exists(outside / "through"));
  EXPECT_EQ(slurp(outside / "target"), "keep");
  // Asks only that no symlink is there. An ordinary folder of that name is allowed, since
  // "link/through" is in itself a name inside the target.
  EXPECT_FALSE(fs::is_symlink(into / "link"));
  EXPECT_FALSE(fs::exists(into / "hard"));
  EXPECT_FALSE(fs::exists(into / "dev"));
  EXPECT_EQ(slurp(into / "ok" / "file.txt"), "fine");
  std::vector<std::string> outside_names;
  // The full listing also catches stray files that the single checks above do not name.
  for (const auto& e : fs::directory_iterator(outside)) outside_names.push_back(e.path().filename().string());
  EXPECT_EQ(outside_names, std::vector<std::string>{"target"});

  // "a/../b" is refused even though it would resolve to "b" inside the folder, while a leading
  // "./" is accepted.
  for (const auto& [name, inside] : std::vector<std::pair<std::string, bool>>{
           {"a/b", true}, {"a/../b", false}, {"..", false}, {"/etc/passwd", false}, {"./a", true}, {"", false}}) {
    EXPECT_EQ(is_contained_entry_name(name), inside) << name;
  }
}

TEST(BackupProgressWriter, ThresholdsAndReports) {
  struct Case {
    std::uint64_t start;
    std::uint64_t first;
  };
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // The first report is due at the next multiple of 1048576 strictly above the start, so 1048576
  // itself gives 2097152. Near the top of the range the next multiple would be 2^64, which does
  // not fit, and the threshold stays at the maximum. The last two rows spell the same start in two
  // ways.
  for (const auto& c : std::vector<Case>{{0, 1048576},
                                         {1, 1048576},
                                         {1048576, 2097152},
                                         {1500000, 2097152},
                                         {max - 1048576, 18446744073708503040ull},
                                         {18446744073708503040ull, max},
                                         {max - 1048575, max}}) {
    EXPECT_EQ(first_report_threshold(c.start), c.first) << c.start;
  }

  // Counts the bytes instead of keeping them, so the end of the test can tell which writes got
  // through to the file.
  struct Discard final : ByteSink {
    std::uint64_t taken = 0;
    void write(std::string_view b) override { taken += b.size(); }
  };
  boost::asio::io_context io;
  auto strand = boost::asio::make_strand(io.get_executor());
  auto channel = std::make_shared<ProgressChannel>(strand);
  auto token = std::make_shared<JobToken>(strand);
  Discard file;
  BackupProgressWriter writer(file, channel, token, 0);
  // One write crosses five boundaries at once. The first message received carries the full
  // 5242880, not 1048576, and the next report moves on to 6 * 1048576 = 6291456.
  writer.write(std::string(5 * 1048576, 'x'));
  EXPECT_EQ(writer.bytes_written(), 5242880u);
  EXPECT_EQ(writer.next_report(), 6291456u);
  io.run();
  ProgressChannel::Message got;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { got = co_await channel->receive(); },
                        boost::asio::detached);
  // run() returned for lack of work, which leaves the context stopped; without a restart the next
  // run() would return at once.
  io.restart();
  io.run();
  ASSERT_TRUE(std::holds_alternative<ipc::ContainerBackupProgress>(got));
  EXPECT_EQ(std::get<ipc::ContainerBackupProgress>(got), (ipc::ContainerBackupProgress{ipc::BackupBytesWritten{5242880}}));

  // The reader gone: writes below a boundary pass, the next report fails.
  ProgressChannel::release_reader(channel);
  // Brings the total to 5242885, still below 6291456, so no report is due and the missing reader
  // goes unnoticed.
  writer.write("small");
  try {
    // Brings the total to 6291461, past the threshold, so a report is due.
    writer.write(std::string(1048576, 'x'));
    ADD_FAILURE() << "a due report found no reader";
  } catch (const CoreApiError& e) {
    EXPECT_STREQ(e.what(), "Progress stream closed");
  }
  token->cancel();
  try {
    writer.write("x");
    ADD_FAILURE() << "a cancelled write passed";
  } catch (const CoreApiError& e) {
    EXPECT_EQ(e.kind(), CoreApiError::Kind::Io);
    EXPECT_STREQ(e.what(), "Backup cancelled");
  }
  // The write whose report failed is counted, as its bytes reach the file before the report. The
  // single byte after the cancellation is not, as that check comes before the write.
  EXPECT_EQ(file.taken, 5242880u + 5 + 1048576);
}

TEST(BackupManifest, ExactTextAndTimes) {
  ArchiveBackupManifest m{.version = 2,
                          .tidewharf_version = "0.1.0",
                          .created_at = "2024-01-02T03:04:05+00:00",
                          .container_name = "web",
                          .container_id = "abc",
                          .image = "nginx:1",
                          .paused_during_backup = true,
                          .volumes = {{"data", "ok", 10240}},
                          .bind_mounts = {}};
  // Pins the key order, the two-space indent, the empty list on one line and the absence of a
  // final newline.
  EXPECT_EQ(serialize_archive_backup_manifest(m),
            "{\n  \"version\": 2,\n  \"tidewharf_version\": \"0.1.0\",\n  \"created_at\": \"2024-01-02T03:04:05+00:00\",\n"
            "  \"container_name\": \"web\",\n  \"container_id\": \"abc\",\n  \"image\": \"nginx:1\",\n"
            "  \"paused_during_backup\": true,\n  \"volumes\": [\n    {\n      \"name\": \"data\",\n"
            "      \"status\": \"ok\",\n      \"size_bytes\": 10240\n    }\n  ],\n  \"bind_mounts\": []\n}");
  using std::chrono::nanoseconds;
  const auto base = std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} + std::chrono::hours(3) +
                    std::chrono::minutes(4) + std::chrono::seconds(5);
  EXPECT_EQ(backup_timestamp(base), "20240102030405");
  // The fraction has no digits, three, six or nine, whichever is the shortest that loses nothing:
  // 5000000 ns is 5 ms and gives ".005".
  for (const auto& [n, text] : std::vector<std::pair<long, std::string>>{{0, "2024-01-02T03:04:05+00:00"},
                                                                         {5000000, "2024-01-02T03:04:05.005+00:00"},
                                                                         {5000, "2024-01-02T03:04:05.000005+00:00"},
                                                                         {5, "2024-01-02T03:04:05.000000005+00:00"}}) {
    const auto at = std::chrono::time_point_cast<std::chrono::system_clock::duration>(base + nanoseconds(n));
    // On a clock that counts microseconds, 5 ns is cut to 0 and the expected text could not come
    // out, so the row is skipped.
    if (std::chrono::duration_cast<nanoseconds>(at - base).count() != n) continue;  // a clock coarser than ns
    EXPECT_EQ(rfc3339_utc(at), text);
  }
}

TEST(RestoreSupport, ImageReferenceSplit) {
  // A colon starts a tag only after the last slash; in "registry:5000/team/app" it belongs to the
  // port, so the tag falls back to "latest".
  for (const auto& [image, repo, tag] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"nginx", "nginx", "latest"},
           {"nginx:1.25", "nginx", "1.25"},
           {"registry:5000/team/app", "registry:5000/team/app", "latest"},
           {"registry:5000/team/app:v2", "registry:5000/team/app", "v2"},
           {"tidewharf-backup/web:20240102030405", "tidewharf-backup/web", "20240102030405"}}) {
    EXPECT_EQ(split_image_reference(image), std::make_pair(repo, tag)) << image;
  }
}

TEST(RestoreSupport, ImageTarReferences) {
  testing::TempDir dir;
  auto image_tar = [&](const std::string& manifest) {
    spit(dir / "m.json", manifest);
    const fs::path out = dir / "image.tar";
    // Replace is on because each case writes to the same path.
    FileSink file(out, true);
    // Goes straight into the file without gzip, so the reader is given a plain tar here.
    TarWriter tar(file);
    tar.add_file(dir / "m.json", "layer/not-it");
    tar.add_file(dir / "m.json", "manifest.json");
    tar.finish();
    return out;
  };
  struct Case {
    std::string manifest;
    std::set<std::string> refs;
  };
  for (const auto& c : std::vector<Case>{
           {R"([{"Config":"abc.json","RepoTags":["web:1","<none>:<none>",""],"Layers":["x"]}])", {"web:1", "sha256:abc"}},
           {R"([{"Config":"blobs/sha256/abc"},{"Config":".json"},{"RepoTags":["b:2"]}])", {"b:2"}},
           {R"([])", {}}}) {
    EXPECT_EQ(read_image_tar_references(image_tar(c.manifest)), c.refs) << c.manifest;
  }
  try {
    // An object instead of a list is an error, whereas the empty list above is valid and gives no
    // references.
    read_image_tar_references(image_tar("{}"));
    ADD_FAILURE();
  } catch (const CoreApiError& e) {
    EXPECT_EQ(e.kind(), CoreApiError::Kind::InvalidParam);
  }
}

TEST(RestoreSupport, PortBindings) {
  EXPECT_EQ(build_port_bindings({}), std::nullopt);
  // A host port of 0 publishes nothing, and with no binding left the result is nullopt rather than
  // an empty object.
  EXPECT_EQ(build_port_bindings({{"", 0, 80, "tcp"}}), std::nullopt);
  // " TCP " is trimmed and lowered, so the first two rows share the key "80/tcp" and keep their
  // order under it.
  auto bindings = build_port_bindings({{"", 8080, 80, " TCP "}, {"127.0.0.1", 8081, 80, "tcp"}, {"", 5353, 53, "udp"}});
  ASSERT_TRUE(bindings);
  EXPECT_EQ(*bindings, json::parse(R"({"80/tcp":[{"HostIp":"","HostPort":"8080"},{"HostIp":"127.0.0.1","HostPort":"8081"}],
                                      "53/udp":[{"HostIp":"","HostPort":"5353"}]})"));
}

ipc::BindMountPreview preview(std::uint32_t index, std::string host, std::string container) {
  return {.index = index, .original_host_path = std::move(host), .container_path = std::move(container)};
}

TEST(RestoreSupport, BindMountRemapRewrite) {
  // Mixes host paths with named volumes in both lists; "data:/d" and the mount of type volume have
  // no preview row.
  const json hc = json::parse(R"({"Binds":["/srv/a:/a:ro","data:/d","/srv/b:/b"],
    "Mounts":[{"Type":"bind","Source":"/srv/c","Target":"/c"},{"Type":"volume","Source":"v","Target":"/v",
              "VolumeOptions":{"DriverConfig":{"Name":"local","Options":{"device":"/etc","o":"bind"}}}}],
    "Memory":5})");
  const std::vector<ipc::BindMountPreview> previews{preview(0, "/srv/a", "/a"), preview(1, "/srv/b", "/b"),
                                                    preview(2, "/srv/c", "/c")};
  std::map<std::uint32_t, ipc::BindMountRemap> remaps{{0, {0, "/new/a", false}}, {2, {2, "/new/c", true}}};
  // The split of 2 says that the first two rows come from Binds and the rest from Mounts.
  json out = apply_bind_mount_remaps(hc, previews, 2, remaps, {"data"});
  EXPECT_EQ(out["Binds"], json::parse(R"(["/new/a:/a:ro","data:/d"])"));  // /srv/b had no remap: dropped
  EXPECT_EQ(out["Mounts"][0]["Source"], "/new/c");
  EXPECT_EQ(out["Memory"], 5);
  // A local volume with these options would mount the host's /etc, so a restore must not carry the
  // driver settings over.
  drop_volume_driver_config(out);
  EXPECT_FALSE(out["Mounts"][1]["VolumeOptions"].contains("DriverConfig"));

  struct Bad {
    std::vector<ipc::BindMountPreview> previews;
    std::uint32_t binds;
    std::string message;
  };
  // The rows are a split larger than the list, a host path that differs from its bind, and no row
  // left for the bind in Mounts.
  for (const auto& b : std::vector<Bad>{
           {{preview(0, "/srv/a", "/a")}, 2, "bind mount preview split 2 exceeds row count 1"},
           {{preview(0, "/srv/x", "/a"), preview(1, "/srv/b", "/b"), preview(2, "/srv/c", "/c")}, 2,
            "bind mount preview is out of sync with HostConfig.Binds"},
           {{preview(0, "/srv/a", "/a"), preview(1, "/srv/b", "/b")}, 2,
            "bind mount preview is out of sync with HostConfig.Mounts"}}) {
    try {
      apply_bind_mount_remaps(hc, b.previews, b.binds, remaps, {"data"});
      ADD_FAILURE() << b.message;
    } catch (const CoreApiError& e) {
      EXPECT_EQ(e.what(), "invalid param: " + b.message);
    }
  }
}

TEST(RestoreSupport, EndpointsAndCreateBody) {
  // Holds a number in Env and a Hostname, both of which the create body must leave out.
  const json doc = json::parse(R"({"Config":{"Env":["A=1",3],"Cmd":["sleep","9"],"User":"u","Labels":{"l":"v"},
      "ExposedPorts":{"80/tcp":{}},"Hostname":"h"},
    "NetworkSettings":{"Networks":{"zeta":{"Aliases":["z"],"IPAddress":"10.0.0.2"},
                                   "alpha":{"Aliases":["a"],"IPAddress":"10.1.0.2","MacAddress":"m"}}}})");
  // The text names zeta first, but nlohmann::json keeps object keys sorted, so alpha comes first
  // when they are walked.
  auto endpoints = restore_endpoints(doc, {"alpha"});
  ASSERT_TRUE(endpoints.first);
  EXPECT_EQ(endpoints.first->first, "alpha");
  // A network named in the second argument loses its fixed IP and MAC address and keeps its
  // aliases; zeta, not named there, keeps its address.
  EXPECT_EQ(endpoints.first->second, json::parse(R"({"Aliases":["a"]})"));
  ASSERT_EQ(endpoints.later.size(), 1u);
  EXPECT_EQ(endpoints.later[0].second["IPAddress"], "10.0.0.2");
  json body = container_create_body(doc, "img:1", std::nullopt, endpoints.first);
  EXPECT_EQ(body["Env"], json::parse(R"(["A=1"])"));
  EXPECT_FALSE(body.contains("Hostname"));
  EXPECT_FALSE(body.contains("HostConfig"));
  EXPECT_EQ(body["NetworkingConfig"]["EndpointsConfig"]["alpha"]["Aliases"][0], "a");

  // A missing driver falls back to "bridge" and null labels become an empty object, while the
  // given subnet is kept.
  json net = network_create_body("n", json::parse(R"({"Labels":null,"IPAM":{"Config":[{"Subnet":"10.9.0.0/24"}]}})"));
  EXPECT_EQ(net["Driver"], "bridge");
  EXPECT_EQ(net["Labels"], json::object());
  EXPECT_EQ(net["IPAM"]["Config"][0]["Subnet"], "10.9.0.0/24");
}

}  // namespace
}  // namespace tidewharf::core::backup
