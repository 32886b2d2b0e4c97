/*
 * Tests derive from the fixture, whose helpers each send a lambda to the worker through
 * run_blocking and get plain values back, so no statement or connection leaves the lambda. Set-up
 * goes through add_watch and sql; results are read back as stored text by watch_column and
 * history, without the store's own readers in between.
 */
#pragma once

// A migrated temporary database behind a database worker, as the periodic
// run sees it, with the few reads its tests check.

#include <SQLiteCpp/Statement.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/db/baseline.hpp"
#include "core/db/worker.hpp"
#include "core/image_upgrade/repository.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::image_upgrade::test_support {

// Fields stand in the order of the SELECT in history(), which fills them by position.
struct HistoryRow {
  std::string watch_id;
  std::string checked_at;
  std::string status;
  std::optional<std::string> error_message;
  std::optional<std::string> remote_digest;
  std::string trigger;
  int notified = 0;
};

class RunnerDb : public ::testing::Test {
 protected:
  RunnerDb() {
    // The schema has to exist before the worker takes over the file.
    db::run_db_migrations(dir_ / "tidewharf.db");
    pool_ = std::make_shared<db::DbWorker>(dir_ / "tidewharf.db");
  }

  // A watch created at "2026-01-01T00:00:0<n>+00:00", so the order is known.
  std::string add_watch(const std::string& host_id, const std::string& image_ref, int created_second) {
    return pool_->run_blocking([=](SQLite::Database& c) {
      const auto w = add_subscription(c, host_id, image_ref);
      // The second is pasted behind a single 0, so only 0 to 9 give a well-formed time: 7 becomes
      // 2026-01-01T00:00:07+00:00.
      SQLite::Statement q(c, "UPDATE image_upgrade_watches SET created_at = ?1 WHERE id = ?2");
      q.bind(1, "2026-01-01T00:00:0" + std::to_string(created_second) + "+00:00");
      q.bind(2, w.id);
      q.exec();
      return w.id;
    });
  }
  void sql(const std::string& statement) {
    pool_->run_blocking([statement](SQLite::Database& c) { c.exec(statement); });
  }
  std::optional<std::string> watch_column(const std::string& watch_id, const std::string& column) {
    return pool_->run_blocking([=](SQLite::Database& c) -> std::optional<std::string> {
      SQLite::Statement q(c, "SELECT " + column + " FROM image_upgrade_watches WHERE id = ?1");
      q.bind(1, watch_id);
      // A missing row and a NULL column both come back as nullopt, so a test cannot tell one from
      // the other.
      if (!q.executeStep() || q.getColumn(0).isNull()) return std::nullopt;
      return q.getColumn(0).getString();
    });
  }
  std::vector<HistoryRow> history() {
    return pool_->run_blocking([](SQLite::Database& c) {
      // Ordering by rowid gives the order of insertion even where several entries share one
      // checked_at.
      SQLite::Statement q(c,
                          "SELECT watch_id, checked_at, status, error_message, remote_digest, trigger, notified "
                          "FROM image_upgrade_checks ORDER BY rowid");
      std::vector<HistoryRow> rows;
      const auto text = [&](int i) -> std::optional<std::string> {
        if (q.getColumn(i).isNull()) return std::nullopt;
        return q.getColumn(i).getString();
      };
      while (q.executeStep()) {
        rows.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(), text(3),
                        text(4), q.getColumn(5).getString(), q.getColumn(6).getInt()});
      }
      return rows;
    });
  }

  // Declared before `pool_`, so the directory object outlives the fixture's own hold on the
  // worker.
  testing::TempDir dir_{"tw-upgrade-run"};
  std::shared_ptr<db::DbWorker> pool_;
};

// The display text of what `f` threw, "no error" when nothing.
template <class F>
std::string run_error_text(F&& f) {
  try {
    f();
  } catch (const ImageUpgradeError& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace tidewharf::core::image_upgrade::test_support
