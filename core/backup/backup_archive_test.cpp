/*
 * Checks the archive reader against real files. write_archive builds small tars with libarchive in
 * a temporary folder, and the tests read them back and compare either the metadata or the error
 * caught by read_failure. kManifest and kConfig are the valid baseline; the refusal cases come
 * from leaving one out, adding text to it or splicing in a field.
 */
#include "core/backup/backup_archive.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <fstream>

#include "core/error/core_api_error.hpp"
#include "core/error/core_error_test_support.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::backup {
namespace {

using error::CoreApiError;

struct Entry {
  std::string name;
  std::string data;
};

// Writes the entries as a tar archive, gzip-compressed unless told not to.
void write_archive(const std::filesystem::path& path, const std::vector<Entry>& entries, bool gzip = true) {
  archive* a = archive_write_new();
  archive_write_set_format_gnutar(a);
  if (gzip) archive_write_add_filter_gzip(a);
  // ASSERT_EQ works only in a function returning void, and it leaves this helper, not the calling
  // test.
  ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
  for (const auto& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.name.c_str());
    // A trailing slash, as in "volumes/", is what marks an entry as a folder. The empty check
    // comes first because back() on an empty string is undefined.
    const bool dir = !e.name.empty() && e.name.back() == '/';
    archive_entry_set_filetype(entry, dir ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, dir ? 0755 : 0644);
    // The tar header carries the size ahead of the data, so it has to be set before the header is
    // written.
    archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
    archive_write_header(a, entry);
    if (!e.data.empty()) archive_write_data(a, e.data.data(), e.data.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the tar and of the gzip stream; the file is complete only after
  // this.
  archive_write_close(a);
  archive_write_free(a);
}

// Has unknown members at both levels ("extra" and "unknown") and no bind_mounts, so reading it
// shows that unknown members are tolerated and that the missing list takes its default.
const char* kManifest = R"({
  "version": 2, "tidewharf_version": "0.1.0", "created_at": "2024-01-01T00:00:00+00:00",
  "container_name": "web", "container_id": "abc", "image": "nginx", "paused_during_backup": false,
  "volumes": [{"name": "data", "status": "ok", "size_bytes": 10, "extra": 1}], "unknown": [1]
})";
const char* kConfig = R"({"container": {"Name": "/web"}, "networks": {"n1": {"Driver": "bridge"}}})";

CoreApiError read_failure(const std::filesystem::path& path, ArchiveReadLimits limits = {}) {
  return error::core_error_of([&] { read_backup_archive_metadata(path.string(), limits); }, "the archive was read");
}

TEST(BackupArchive, ReadsManifestConfigAndEveryEntryName) {
  testing::TempDir dir;
  const auto path = dir / "b.tar.gz";
  // Further entries follow both documents, so a reader that stopped once it had them would miss
  // names. The last name has 160 characters, more than the 100 bytes of a tar header's name field,
  // and needs a GNU long-name record.
  write_archive(path, {{"config.json", kConfig},
                       {"manifest.json", kManifest},
                       {"image.tar", std::string(70000, 'x')},
                       {"volumes/", ""},
                       {"volumes/data.tar.gz", "v"},
                       {"../escape/" + std::string(150, 'n'), "ignored"}});
  auto m = read_backup_archive_metadata(path.string());
  EXPECT_EQ(m.manifest.container_name, "web");
  EXPECT_TRUE(m.manifest.bind_mounts.empty());  // absent reads as empty
  ASSERT_EQ(m.manifest.volumes.size(), 1u);
  EXPECT_EQ(m.manifest.volumes[0].size_bytes, 10u);
  EXPECT_EQ(m.config.container["Name"], "/web");
  EXPECT_EQ(m.config.networks.at("n1")["Driver"], "bridge");
  EXPECT_EQ(m.entry_names, (std::set<std::string>{"config.json", "manifest.json", "image.tar", "volumes/",
                                                  "volumes/data.tar.gz", "../escape/" + std::string(150, 'n')}));
  EXPECT_FALSE(std::filesystem::exists(dir / "escape"));  // names are read, never extracted

  auto converted = archive_manifest_into_backup_manifest(m.manifest);
  // The member is size_bytes in the archive but sizeBytes on the IPC side. Comparing parsed values
  // leaves member order out of it.
  EXPECT_EQ(tidewharf::json::to_value(converted)["volumes"], nlohmann::json::parse(R"([{"name":"data","sizeBytes":10,"status":"ok"}])"));
}

TEST(BackupArchive, RefusesWhatIsNotAValidBackup) {
  testing::TempDir dir;
  struct Case {
    const char* label;
    std::vector<Entry> entries;
    bool gzip;
    CoreApiError::Kind kind;
    std::string message_start;
  };
  // Replacing zero characters is an insertion, so this puts a bind_mounts list in front of
  // "volumes". The capital in "Directory" is what the case is about.
  const std::string bad_kind = std::string(kManifest).replace(std::string(kManifest).find("\"volumes\""), 0,
                                                               R"("bind_mounts": [{"index": 0, "host_path": "/a", "container_path": "/b", "read_only": false, "kind": "Directory", "included": false, "size_bytes": 0, "status": "x"}],)");
  // The malformed config comes without a manifest, yet its parse error is expected: it is thrown
  // during the pass, before the check for missing documents.
  const Case cases[] = {
      {"no manifest", {{"config.json", kConfig}}, true, CoreApiError::Kind::InvalidParam,
       "invalid param: invalid backup: missing manifest.json"},
      {"no config", {{"manifest.json", kManifest}}, true, CoreApiError::Kind::InvalidParam,
       "invalid param: invalid backup: missing config.json"},
      {"empty", {}, true, CoreApiError::Kind::InvalidParam, "invalid param: invalid backup: missing manifest.json"},
      {"malformed config first", {{"config.json", "{"}}, true, CoreApiError::Kind::InvalidParam,
       "invalid param: invalid config.json: "},
      {"trailing text", {{"manifest.json", std::string(kManifest) + " x"}, {"config.json", kConfig}}, true,
       CoreApiError::Kind::InvalidParam, "invalid param: invalid manifest.json: "},
      {"capital kind", {{"manifest.json", bad_kind}, {"config.json", kConfig}}, true, CoreApiError::Kind::InvalidParam,
       "invalid param: invalid manifest.json: "},
      {"plain tar", {{"manifest.json", kManifest}, {"config.json", kConfig}}, false, CoreApiError::Kind::Io, ""},
  };
  for (const auto& c : cases) {
    const auto path = dir / (std::string(c.label) + ".tgz");
    write_archive(path, c.entries, c.gzip);
    auto e = read_failure(path);
    EXPECT_EQ(e.kind(), c.kind) << c.label << ": " << e.what();
    // rfind at position 0 can match only at the start, which makes this a prefix test. The wording
    // after the prefix belongs to the JSON parser, and an empty prefix leaves only the kind to be
    // checked.
    EXPECT_EQ(std::string(e.what()).rfind(c.message_start, 0), 0u) << c.label << ": " << e.what();
  }

  // The temporary stream is destroyed at the end of the statement, so the text is on disk before
  // the file is read.
  std::ofstream(dir / "junk.tgz") << "not an archive at all";
  EXPECT_EQ(read_failure(dir / "junk.tgz").kind(), CoreApiError::Kind::Io);
  EXPECT_EQ(read_failure(dir / "missing.tgz").kind(), CoreApiError::Kind::Io);
  // Refused for the path alone, before a file is opened.
  EXPECT_STREQ(read_failure("relative/b.tgz").what(), "invalid param: archivePath must be an absolute path");
}

TEST(BackupArchive, BoundsWhatAnArchiveMakesTheReaderHold) {
  testing::TempDir dir;
  const auto path = dir / "big.tgz";
  // Trailing spaces are valid JSON whitespace, so only the size can be at fault: more than 5000
  // bytes against a limit of 4096.
  write_archive(path, {{"manifest.json", std::string(kManifest) + std::string(5000, ' ')}, {"config.json", kConfig}});
  auto e = read_failure(path, {.max_json_entry_bytes = 4096});
  EXPECT_EQ(e.kind(), CoreApiError::Kind::InvalidParam);
  EXPECT_NE(std::string(e.what()).find("manifest.json is larger than 4096 bytes"), std::string::npos) << e.what();

  const auto many = dir / "many.tgz";
  // Five distinct names: a limit of 2 is exceeded at "c", before either document is reached, while
  // a limit of exactly 5 is still accepted.
  write_archive(many, {{"a", ""}, {"b", ""}, {"c", ""}, {"manifest.json", kManifest}, {"config.json", kConfig}});
  EXPECT_EQ(read_failure(many, {.max_entries = 2}).kind(), CoreApiError::Kind::InvalidParam);
  EXPECT_NO_THROW(read_backup_archive_metadata(many.string(), {.max_entries = 5}));
}

TEST(BackupArchive, VersionCheck) {
  EXPECT_NO_THROW(require_supported_backup_version(2));
  try {
    require_supported_backup_version(3);
    // Reached only when version 3 is accepted, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const CoreApiError& e) {
    EXPECT_STREQ(e.what(), "invalid param: backup format version 3 is not supported");
  }
}

}  // namespace
}  // namespace tidewharf::core::backup
