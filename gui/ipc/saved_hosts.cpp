#include "gui/ipc/saved_hosts.hpp"

#include <utility>

#include "core/async/blocking.hpp"
#include "core/db/gui_database.hpp"
#include "core/db/worker.hpp"

namespace tidewharf::gui::ipc {

namespace hr = core::host_resolver;

SavedHostReader::SavedHostReader(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}

SavedHostReader::~SavedHostReader() { close(); }

boost::asio::awaitable<std::shared_ptr<core::db::DbWorker>> SavedHostReader::worker() {
  {
    std::lock_guard lock(mutex_);
    if (worker_) co_return worker_;
  }
  // Opening waits for the file and its set-up: on the look-up pool (not on
  // the caller's executor, and never behind file work).
  auto open = [path = data_dir_ / "tidewharf.db"] {
    return std::make_shared<core::db::DbWorker>([path] { return core::db::connect_gui_database(path); });
  };
  std::shared_ptr<core::db::DbWorker> opened = co_await core::async::run_lookup(std::move(open));
  std::lock_guard lock(mutex_);
  // Two first reads may both open one; the one stored first serves both.
  if (!worker_) worker_ = std::move(opened);
  co_return worker_;
}

boost::asio::awaitable<hr::HostTarget> SavedHostReader::load(std::string host_id) {
  std::shared_ptr<core::db::DbWorker> db = co_await worker();
  auto read = [dir = data_dir_, id = std::move(host_id)](SQLite::Database& connection) {
    return hr::load_host_connection_from_db(dir, connection, id);
  };
  hr::HostTarget target = co_await db->run(std::move(read));
  co_return target;
}

boost::asio::awaitable<bool> SavedHostReader::saved(std::string host_id) {
  std::shared_ptr<core::db::DbWorker> db = co_await worker();
  auto read = [id = std::move(host_id)](SQLite::Database& connection) {
    return hr::saved_host_exists(connection, id);
  };
  const bool found = co_await db->run(std::move(read));
  co_return found;
}

void SavedHostReader::close() {
  std::shared_ptr<core::db::DbWorker> closing;
  {
    std::lock_guard lock(mutex_);
    closing = std::move(worker_);
  }
  if (closing) closing->stop();
}

}  // namespace tidewharf::gui::ipc
