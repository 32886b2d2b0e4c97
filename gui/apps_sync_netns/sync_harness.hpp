#pragma once

// What the catalogue synchronisation tests share: the desktop's command
// runtime on a fresh data folder, catalogue stand-ins on the namespace's
// public address (plain and TLS) and on 127.0.0.1, the catalogue settings
// pointed at them, and readers of the stream frames and source rows.

#include <archive.h>
#include <archive_entry.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/apps/template_store.hpp"
#include "core/db/baseline.hpp"
#include "gui/commands/apps/apps_sync.hpp"
#include "gui/state/app_state.hpp"
#include "testing/catalog_stand_in.hpp"
#include "testing/command_runtime.hpp"
#include "testing/paths.hpp"

namespace tidewharf::testing {

inline constexpr const char* kPublicAddress = "198.51.100.7";

// A .tar.gz of the files, each under the top folder "repo-main".
inline std::string tar_gz(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string out;
  struct archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  archive_write_open(
      a, &out, nullptr,
      [](struct archive*, void* sink, const void* data, size_t size) -> la_ssize_t {
        static_cast<std::string*>(sink)->append(static_cast<const char*>(data), size);
        return static_cast<la_ssize_t>(size);
      },
      nullptr);
  for (const auto& [path, content] : files) {
    struct archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, ("repo-main/" + path).c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

// One own-format catalogue entry.
inline nlohmann::json own_entry(const std::string& id, const std::string& name) {
  return {{"externalId", id},
          {"kind", "stack"},
          {"name", name},
          {"compose_content", "services: {web: {image: nginx}}\n"},
          {"config", {{"kind", "stack"}, {"network", {{"mode", "default"}}}}}};
}

inline std::string own_catalog(const std::vector<nlohmann::json>& entries) {
  return nlohmann::json{{"schemaVersion", 1}, {"templates", entries}}.dump();
}

class SyncHarness {
 public:
  SyncHarness() {
    // The tables, as the program's SQL plug-in makes them at start-up.
    core::db::run_db_migrations(dir / "tidewharf.db");
    runtime.ctx.app = std::make_shared<RecordingAppHandle>(dir.path(), std::nullopt);
    gui::commands::AppsSyncSettings settings;
    // Repository and raw stack file addresses on the TLS stand-in.
    settings.hosts.github_web_host = tls.host();
    settings.hosts.github_raw_host = tls.host();
    settings.hosts.github_archive_host = tls.host();
    // Names nobody can look up in the namespace: these fail at once.
    settings.default_urls = {"https://appstore.example/o/r", "https://templates.example/templates.json"};
    gui::commands::set_apps_sync_settings(settings);
  }

  nlohmann::json ok(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    return nlohmann::json::parse(runtime.resolved_text(name, std::move(args)));
  }
  // The rejection's text; empty when the call succeeded.
  std::string refused(const std::string& name, nlohmann::json args) {
    CommandAnswer answer = runtime.call(name, std::move(args));
    return answer.resolved ? std::string() : answer.text;
  }

  std::string add_source(const std::string& url, const std::string& format, const std::string& name = "src") {
    return ok("add_template_source", {{"name", name}, {"url", url}, {"format", format}})["id"];
  }

  // The stream's frames up to its end or error frame.
  std::vector<nlohmann::json> sync(const std::string& command, nlohmann::json args) {
    const std::string handle = "channel:" + std::to_string(++channels_);
    args["channel"] = handle;
    EXPECT_EQ(ok(command, std::move(args)), nullptr);
    auto channel = runtime.channel(handle);
    const bool ended = channel->wait_for(
        [](const std::string& m) {
          const auto frame = nlohmann::json::parse(m);
          return frame["type"] == "end" || frame["type"] == "error";
        },
        std::chrono::seconds(60));
    EXPECT_TRUE(ended) << command;
    std::vector<nlohmann::json> frames;
    for (const auto& m : channel->messages()) frames.push_back(nlohmann::json::parse(m));
    return frames;
  }

  std::vector<nlohmann::json> sync_one(const std::string& id) { return sync("sync_template_source", {{"id", id}}); }

  core::apps::TemplateSource source(const std::string& id) {
    SQLite::Database db = gui::state::open_gui_database(*runtime.ctx.app);
    return core::apps::get_template_source(db, id).value();
  }
  void store_source(const core::apps::TemplateSource& source) {
    SQLite::Database db = gui::state::open_gui_database(*runtime.ctx.app);
    core::apps::upsert_template_source(db, source);
  }

  TempDir dir{"tw-apps-sync"};
  CommandRuntime runtime;
  CatalogStandIn plain{kPublicAddress, CatalogStandIn::Transport::Plain};
  CatalogStandIn tls{kPublicAddress, CatalogStandIn::Transport::Tls};
  CatalogStandIn loopback{"127.0.0.1", CatalogStandIn::Transport::Tls};

 private:
  int channels_ = 0;
};

// The data frames' payloads.
inline std::vector<nlohmann::json> payloads(const std::vector<nlohmann::json>& frames) {
  std::vector<nlohmann::json> out;
  for (const auto& f : frames) {
    if (f["type"] == "data") out.push_back(f["payload"]);
  }
  return out;
}

inline nlohmann::json report_of(const std::vector<nlohmann::json>& frames) {
  const auto items = payloads(frames);
  return items.empty() ? nlohmann::json() : items.back()["report"];
}

inline std::string error_of(const std::vector<nlohmann::json>& frames) {
  for (const auto& f : frames) {
    if (f["type"] == "error") return f["payload"]["message"];
  }
  return "";
}

}  // namespace tidewharf::testing
