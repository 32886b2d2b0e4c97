// The release-feed stand-in serving one scanner release whose archive holds
// SIZE MiB, for bench/managed_binary_install.sh. Writes
// "<api base> <asset url> <ca file> <allowed hosts>" to INFO_FILE once it
// listens, then serves until SIGINT or SIGTERM.
// Usage: release_feed_bench SIZE_MIB INFO_FILE

#include <archive.h>
#include <archive_entry.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "core/managed_binary/download_file.hpp"
#include "testing/paths.hpp"
#include "testing/release_feed.hpp"

namespace {

// Anything but ARCHIVE_OK throws, libarchive's warnings included.
void bench_archive_check(int code, archive* a) {
  if (code != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
}

// A gzip-compressed tar with one entry "trivy": a script that prints the
// version and exits, padded with random bytes that nothing reads.
std::string scanner_archive(const std::filesystem::path& file, std::size_t size) {
  // The script is 40 bytes and its exit keeps the shell from reading on into the padding. Padding
  // comes in 8-byte words, so 1 MiB takes 131,067 of them and ends exactly on size. A size of 0
  // leaves the script alone.
  std::string content = "#!/bin/sh\necho 'Version: 0.58.1'\nexit 0\n";
  // The fixed seed gives the same bytes on every run. Random bytes hardly compress, so the archive
  // stays about as large as its content.
  std::mt19937_64 random(49);
  while (content.size() < size) {
    const auto word = random();
    content.append(reinterpret_cast<const char*>(&word), sizeof word);
  }
  archive* a = archive_write_new();
  bench_archive_check(archive_write_add_filter_gzip(a), a);
  bench_archive_check(archive_write_set_filter_option(a, "gzip", "compression-level", "1"), a);
  bench_archive_check(archive_write_set_format_pax_restricted(a), a);
  bench_archive_check(archive_write_open_filename(a, file.c_str()), a);
  archive_entry* e = archive_entry_new();
  archive_entry_set_pathname(e, "trivy");
  archive_entry_set_filetype(e, AE_IFREG);
  archive_entry_set_perm(e, 0755);
  // The tar header goes out ahead of the data, so the size must be known before it is written.
  archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
  bench_archive_check(archive_write_header(a, e), a);
  // This returns a byte count on success, not ARCHIVE_OK, so it can't go through
  // bench_archive_check.
  if (archive_write_data(a, content.data(), content.size()) < 0) throw std::runtime_error(archive_error_string(a));
  archive_entry_free(e);
  // Closing writes the end of the tar and gzip streams, so the file is complete only after this
  // and must not be read back sooner.
  bench_archive_check(archive_write_close(a), a);
  archive_write_free(a);
  return tidewharf::testing::read_file(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SIZE_MIB INFO_FILE\n", argv[0]);
    return 2;
  }
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  // Blocked before the feed is made, because threads started later inherit the mask. The signals
  // then stay pending for sigwait, where their default action would end the process without
  // running destructors.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  tidewharf::testing::TempDir scratch("tw-feed-bench");
  const std::size_t size = std::stoul(argv[1]) * 1024 * 1024;
  const std::string archive = scanner_archive(scratch / "scanner.tar.gz", size);
  tidewharf::core::managed_binary::AssetDownloadFile hashed(scratch.path(), "hash");
  hashed.write(archive);
  const std::string sha = hashed.finish();

  tidewharf::testing::ReleaseFeed feed;
  const std::string asset = "trivy_0.58.1_Linux-64bit.tar.gz";
  const std::string url = feed.asset_base() + "/dl/v0.58.1/" + asset;
  // The digest is null, so the checksum is given only by the checksums route below.
  const nlohmann::json doc = {{"tag_name", "v0.58.1"},
                              {"body", nullptr},
                              {"assets", {{{"name", asset}, {"browser_download_url", url}, {"digest", nullptr}}}}};
  feed.route("/repos/aquasecurity/trivy/releases/latest", {.body = doc.dump()});
  feed.route("/dl/v0.58.1/" + asset, {.body = archive, .content_type = "application/octet-stream"});
  feed.route("/dl/v0.58.1/trivy_0.58.1_checksums.txt", {.body = sha + "  " + asset + "\n", .content_type = "text/plain"});
  {
    // The block closes the file, and so flushes it, before the wait begins. It is written after
    // the routes are in place, so whoever reads it can use them at once.
    std::ofstream info(argv[2]);
    info << feed.web_base() << " " << url << " " << feed.ca_file().string() << " " << feed.web_host() << ","
         << feed.asset_host() << "\n";
  }
  int signal = 0;
  // Returning from here lets main end normally, which destroys the feed and the scratch folder.
  sigwait(&stop, &signal);
  return 0;
}
