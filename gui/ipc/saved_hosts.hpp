#pragma once

// The saved hosts as the endpoint's calls read them. Each call reads its
// host afresh, but through one connection to the program's database that
// stays open on a thread of its own for the server's life: opening a
// connection, setting it up and closing it again cost more than the read.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "core/host_resolver/host_store.hpp"

namespace tidewharf::core::db {
class DbWorker;
}

namespace tidewharf::gui::ipc {

class SavedHostReader {
 public:
  explicit SavedHostReader(std::filesystem::path data_dir);
  ~SavedHostReader();
  SavedHostReader(const SavedHostReader&) = delete;
  SavedHostReader& operator=(const SavedHostReader&) = delete;

  // The host's saved record as it is now. The connection is opened by the
  // first read (a failed open is tried again by the next); throws what
  // opening or reading the database throws.
  boost::asio::awaitable<core::host_resolver::HostTarget> load(std::string host_id);
  // Whether the host is saved at all; throws as `load` does when the
  // database cannot be read.
  boost::asio::awaitable<bool> saved(std::string host_id);

  // Ends the connection and its thread once the read in progress, if any,
  // has ended; a later read opens a new one.
  void close();

 private:
  boost::asio::awaitable<std::shared_ptr<core::db::DbWorker>> worker();

  const std::filesystem::path data_dir_;
  std::mutex mutex_;
  std::shared_ptr<core::db::DbWorker> worker_;
};

}  // namespace tidewharf::gui::ipc
