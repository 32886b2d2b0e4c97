/*
 * Builds small archives in memory with libarchive's writer, feeds them to the importer and
 * compares paths, contents and exact error texts. The tar and gzip layers are made by separate
 * helpers, so that a test can measure the decompressed stream or leave one layer out. Failures are
 * compared as text, where an empty string means that the import succeeded.
 */
#include "core/apps/archive_import.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <functional>

namespace tidewharf::core::apps {
namespace {

// The content is written only for regular files and the link only for symbolic links; other types
// get a header of size zero.
struct Entry {
  std::string path;
  std::string content;
  mode_t type = AE_IFREG;
  std::string link = {};
};

// Archives are written by the test with libarchive, into memory.
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  // libarchive takes the returned count as the bytes consumed, so the full size reports that
  // everything was stored.
  return static_cast<la_ssize_t>(size);
}

// The format and filters must be chosen before the archive is opened and entries written after it,
// hence two callbacks around the open.
std::string write_archive(const std::function<void(struct archive*)>& setup,
                          const std::function<void(struct archive*)>& body) {
  std::string out;
  struct archive* a = archive_write_new();
  setup(a);
  // Turns off the filling of the last block to full block size, which would otherwise put padding
  // behind the compressed data.
  archive_write_set_bytes_in_last_block(a, 1);
  EXPECT_EQ(archive_write_open(a, &out, nullptr, append, nullptr), ARCHIVE_OK) << archive_error_string(a);
  body(a);
  // Closing writes out what is still buffered through the append callback, so the string is
  // complete only after this.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

void add_entries(struct archive* a, const std::vector<Entry>& entries) {
  for (const auto& e : entries) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_filetype(entry, e.type);
    archive_entry_set_perm(entry, 0644);
    if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
    // Tar stores the size in the header, ahead of the data, so it has to be set before the header
    // is written.
    archive_entry_set_size(entry, e.type == AE_IFREG ? static_cast<la_int64_t>(e.content.size()) : 0);
    archive_write_header(a, entry);
    if (e.type == AE_IFREG) archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
}

std::string tar_of(const std::vector<Entry>& entries) {
  return write_archive([](struct archive* a) { archive_write_set_format_pax_restricted(a); },
                       [&](struct archive* a) { add_entries(a, entries); });
}

// Uses the raw format, which adds no header of its own, so that decompressing gives back exactly
// the bytes passed in.
std::string gzip_of(const std::string& bytes) {
  return write_archive(
      [](struct archive* a) {
        archive_write_set_format_raw(a);
        archive_write_add_filter_gzip(a);
      },
      [&](struct archive* a) {
        struct archive_entry* entry = archive_entry_new();
        // The raw writer takes a single entry and only of the regular file type.
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_write_header(a, entry);
        archive_write_data(a, bytes.data(), bytes.size());
        archive_entry_free(entry);
      });
}

std::string targz(const std::vector<Entry>& entries) { return gzip_of(tar_of(entries)); }

// Exceptions of other types are not caught here and fail the calling test.
std::string import_error(const std::string& archive, const SourceSyncLimits& limits = {}) {
  try {
    import_apps_from_archive(archive, limits);
  } catch (const ArchiveImportError& e) {
    return e.what();
  }
  return "";
}

std::vector<std::string> paths(const std::vector<RepoArchiveFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.path);
  return out;
}

TEST(ArchiveImport, Layout) {
  const auto files = import_apps_from_archive(
      targz({{"top/", "", AE_IFDIR},
             {"top/apps/web/docker-compose.yml", "services: {}\n"},
             {"top/apps/web/.env", "A=1\n"},
             {"top/README.md", "x"},
             {"top/.env", "ROOT=1"},
             {"top/App.YML", "y"},
             {"top/x/docker-compose.json", "{}"},
             {"top/x/compose.yaml", "", AE_IFLNK, "/etc/passwd"},
             {"loose.yml", "z"}}),
      {});
  // Left out are the folder entry, README.md, the .env directly below the top folder and the file
  // without a folder. App.YML shows that the suffix is matched without regard to case.
  EXPECT_EQ(paths(files), (std::vector<std::string>{"apps/web/docker-compose.yml", "apps/web/.env", "App.YML",
                                                    "x/docker-compose.json", "x/compose.yaml"}));
  EXPECT_EQ(files[0].content, "services: {}\n");
  // A link named like a compose file is taken with the content its header
  // gives: none. Nothing is ever followed or written.
  EXPECT_EQ(files[4].content, "");
  // An archive without entries is a valid, empty result and not an error.
  EXPECT_TRUE(import_apps_from_archive(targz({}), {}).empty());
}

TEST(ArchiveImport, UnsafePaths) {
  for (const char* path : {"/etc/x", "top/../x", "top/a/../../b.md", ".."}) {
    // The bad entry follows a good one, which shows that an earlier accepted file does not save
    // the import.
    EXPECT_EQ(import_error(targz({{"top/a.yml", "a"}, {path, "x"}})), std::string("unsafe path in archive: ") + path);
  }
  // Two dots inside a longer name are not a parent folder.
  EXPECT_EQ(import_error(targz({{"top/a..b/c.yml", "x"}})), "");
}

TEST(ArchiveImport, LimitsAtTheEdgeAndOneOver) {
  // The total leaves ample room for tar headers and padding, so the file size and count limits are
  // the ones that decide here.
  const SourceSyncLimits small{.max_total_bytes = 200 * 1024, .max_files = 2, .max_file_bytes = 100};
  EXPECT_EQ(import_error(targz({{"t/a.yml", std::string(100, 'a')}}), small), "");
  EXPECT_EQ(import_error(targz({{"t/a.yml", std::string(101, 'a')}}), small), "file too large: a.yml (101 bytes)");
  // The Markdown file is no candidate and does not count towards the limit of two.
  EXPECT_EQ(import_error(targz({{"t/a.yml", "1"}, {"t/b.yml", "2"}, {"t/c.md", "3"}}), small), "");
  EXPECT_EQ(import_error(targz({{"t/a.yml", "1"}, {"t/b.yml", "2"}, {"t/c.yml", "3"}}), small), "too many files: > 2");

  const SourceSyncLimits total{.max_total_bytes = 200 * 1024, .max_files = 10, .max_file_bytes = 150 * 1024};
  // The declared sizes add up to 245760 bytes, over 204800, at the second header. By then only
  // about half of the stream has been decompressed, so the message is that of the declared total
  // and not that of the stream cap.
  EXPECT_EQ(import_error(targz({{"t/a.yml", std::string(120 * 1024, 'a')}, {"t/b.yml", std::string(120 * 1024, 'b')}}),
                         total),
            "archive too large: > 204800 bytes");

  // The decompressed stream: exactly at the cap passes, one byte less fails.
  const std::string tar = tar_of({{"t/a.yml", std::string(3000, 'a')}});
  const std::string archive = gzip_of(tar);
  const std::uint64_t size = tar.size();
  EXPECT_EQ(import_error(archive, {.max_total_bytes = size}), "");
  // The whole tar fits into one 16 KiB read, so the cap is already broken while the tar reader
  // opens; this gives the text its "tar entry error" prefix.
  EXPECT_EQ(import_error(archive, {.max_total_bytes = size - 1}),
            "tar entry error: archive too large: decompressed > " + std::to_string(size - 1) + " bytes");
  const auto defaults = SourceSyncLimits{};
  std::vector<Entry> many;
  // The loop includes 5000 and so makes 5001 candidates, one over the default. They are empty,
  // which keeps the size limits out of play.
  for (int i = 0; i <= 5000; ++i) many.push_back({"t/" + std::to_string(i) + ".yml", ""});
  EXPECT_EQ(import_error(targz(many), defaults), "too many files: > 5000");
}

// The big file is no candidate, so its declared size is never tested. Skipping its 62914560 bytes
// still pulls them through the capped stage, which stops at the default of 52428800.
TEST(ArchiveImport, SmallGzipThatExpandsPastTheCapStopsThere) {
  // Zeros compress about a thousandfold: a 60 MiB file in well under 100 KiB.
  const std::string archive = targz({{"t/big.bin", std::string(60 * 1024 * 1024, '\0')}});
  ASSERT_LT(archive.size(), 100u * 1024);
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  EXPECT_EQ(import_error(archive),
            "tar entry error: archive too large: decompressed > 52428800 bytes");
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  // Peak memory grew by far less than the stream (kilobytes).
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 16 * 1024);
}

TEST(ArchiveImport, RefusedInputs) {
  const std::string plain = tar_of({{"t/a.yml", "a"}});
  // Searching backwards from position 0 matches only at the start, so this tests the prefix and
  // leaves the rest, which may be libarchive's own wording, open.
  EXPECT_EQ(import_error(plain).rfind("tar entry error: ", 0), 0u) << import_error(plain);
  const std::string zip = write_archive([](struct archive* a) { archive_write_set_format_zip(a); },
                                        [](struct archive* a) { add_entries(a, {{"t/a.yml", "a"}}); });
  EXPECT_EQ(import_error(zip).rfind("tar entry error: ", 0), 0u) << import_error(zip);
  EXPECT_EQ(import_error("not an archive at all").rfind("tar entry error: ", 0), 0u);
  // This one passes the gzip stage and is refused by the tar reader, unlike the three inputs
  // above.
  EXPECT_EQ(import_error(gzip_of("this is gzip but not tar")).rfind("tar entry error: ", 0), 0u);
}

}  // namespace
}  // namespace tidewharf::core::apps
