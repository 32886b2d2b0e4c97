// The catalogue's bulk paths: a 5,000-template Portainer payload read,
// normalised, hashed and stored (target: under 1 s), and the import of a
// 40 MiB repository archive beside the tar command decompressing the same
// file to nowhere (target: at least 0.7 of its throughput).

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "core/apps/archive_import.hpp"
#include "core/apps/portainer_payload.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "testing/paths.hpp"

namespace {

using namespace tidewharf::core;

// Builds a payload of n templates as JSON text. Titles repeat after 900 entries, so entry 900 is
// "App 0" again, while the image tag and the logo carry the full index and keep every entry
// distinct. With n = 5000, titles 0 to 499 occur six times and the rest five.
std::string portainer_payload(std::size_t n) {
  nlohmann::json templates = nlohmann::json::array();
  for (std::size_t i = 0; i < n; ++i) {
    templates.push_back({{"type", 1},
                         {"title", "App " + std::to_string(i % 900)},
                         {"description", "An app"},
                         {"image", "registry.example/app:" + std::to_string(i)},
                         {"categories", {"media", "tools"}},
                         {"logo", "https://icons.example/" + std::to_string(i) + ".png"},
                         {"note", "<p>Runs <b>well</b> &amp; fast.</p>"},
                         {"platform", "linux"},
                         {"env",
                          {{{"name", "PUID"}, {"label", "User"}, {"default", "1000"}},
                           {{"name", "DB_PASSWORD"}, {"label", "Password"}},
                           {{"name", "MODE"}, {"select", {{{"text", "A"}, {"value", "a"}, {"default", true}}}}}}},
                         {"volumes", {{{"container", "/config"}, {"bind", "/srv/app/config"}}, {{"container", "/data"}}}},
                         {"ports", {"8080:80/tcp", "443/tcp"}},
                         {"labels", {{{"name", "a"}, {"value", "1"}}}},
                         {"restart_policy", "unless-stopped"}});
  }
  return nlohmann::json{{"version", "2"}, {"templates", templates}}.dump();
}

// The payload text and the migrated database are made before the loop, so only parsing and storing
// are timed. The database lives through all iterations: the first one fills an empty source, the
// later ones work on a source that was already filled.
void PortainerPayloadToStore(benchmark::State& state) {
  const std::string payload = portainer_payload(5000);
  tidewharf::testing::TempDir dir;
  db::run_db_migrations(dir / "tidewharf.db");
  SQLite::Database conn = db::open_database(dir / "tidewharf.db");
  // The templates are parsed and stored under source id "s", so that source is put in place first.
  conn.exec("INSERT INTO template_sources (id, name, kind, url, format) VALUES ('s', 's', 'external', 'u', 'portainer-v2')");
  for (auto _ : state) {
    auto templates = apps::parse_portainer_payload(payload, "s");
    benchmark::DoNotOptimize(apps::replace_source_templates(conn, "s", templates, std::nullopt, std::nullopt));
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(PortainerPayloadToStore)->Unit(benchmark::kMillisecond);

// Write callback of libarchive: the untyped pointer is the string given to archive_write_open.
// Returning the full size reports the whole block as taken; a negative value would mean failure.
la_ssize_t append(struct archive*, void* out, const void* data, size_t size) {
  static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
  return static_cast<la_ssize_t>(size);
}

// About 40 MiB compressed: compose files of loosely compressible text.
const std::string& repository_archive() {
  // Built on the first call and kept, so both archive cases read the same bytes. Each asks for it
  // before its loop, which keeps the building out of the timing.
  static const std::string archive = [] {
    std::string out;
    struct archive* a = archive_write_new();
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
    archive_write_open(a, &out, nullptr, append, nullptr);
    std::mt19937 random(7);
    // The size tested is that of the gzip output so far, not of the text put in. The compressor
    // holds some data back, so the finished archive ends somewhat above 41,943,040 bytes.
    for (int i = 0; out.size() < 40u * 1024 * 1024; ++i) {
      // A line is at most 19 bytes, so a file ends between 65,536 and 65,554 bytes, far below the
      // 1 MiB allowed per file in the import limits.
      std::string content;
      while (content.size() < 64 * 1024) content += "  k" + std::to_string(random()) + ": v" + std::to_string(random() % 97) + "\n";
      struct archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, ("repo/app" + std::to_string(i) + "/docker-compose.yml").c_str());
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      // The size goes into the entry's header, so it must be set before the header is written;
      // data past it would be cut off.
      archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
      archive_write_header(a, entry);
      archive_write_data(a, content.data(), content.size());
      archive_entry_free(entry);
    }
    // Closing writes the end of the archive and the compressor's last bytes into out, so it has to
    // come before out is returned.
    archive_write_close(a);
    archive_write_free(a);
    return out;
  }();
  return archive;
}

const apps::SourceSyncLimits wide{.max_total_bytes = 1ull << 30, .max_files = 100000, .max_file_bytes = 1 << 20};

void ArchiveImport(benchmark::State& state) {
  const std::string& archive = repository_archive();
  for (auto _ : state) benchmark::DoNotOptimize(apps::import_apps_from_archive(archive, wide));
  // Counts compressed bytes, as the tar case does, so the two throughputs can be divided directly.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(archive.size()));
}
BENCHMARK(ArchiveImport)->Unit(benchmark::kMillisecond)->UseRealTime();

void TarCommandDecompressing(benchmark::State& state) {
  const std::string& archive = repository_archive();
  tidewharf::testing::TempDir dir;
  const auto path = dir / "repo.tar.gz";
  // The stream is a temporary: it is flushed and closed at the end of this statement, so tar finds
  // the complete file.
  std::ofstream(path, std::ios::binary) << archive;
  const std::string command = "tar -xzOf '" + path.string() + "' >/dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("tar failed");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(archive.size()));
}
// The command runs in a child process: only the wall clock sees its work.
BENCHMARK(TarCommandDecompressing)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
