#pragma once

// What a backup or restore job shares with its stream: the cancellation
// token, the bounded progress channel (64 items) and the byte sink that
// counts the archive's bytes as they reach the file.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/backup/gzip_stream.hpp"
#include "core/error/core_api_error.hpp"
#include "core/streaming/cancel_flag.hpp"
#include "core/streaming/stream_event.hpp"
#include "ipc_types/backup.hpp"

namespace tidewharf::core::backup {

using Strand = boost::asio::strand<boost::asio::any_io_executor>;

// Set once, never reset. Read from any thread; set and waited on only on
// the job's strand.
class JobToken {
 public:
  explicit JobToken(const Strand& strand) : flag_(strand) {}
  bool cancelled() const { return set_.load(); }
  void cancel() {
    set_.store(true);
    flag_.set();
  }
  // Returns once cancelled (or when the wait itself is cancelled).
  boost::asio::awaitable<void> changed() { return flag_.changed(); }

 private:
  std::atomic<bool> set_{false};
  streaming::CancelFlag flag_;
};

// Other "{message}" when the token is set.
void ensure_not_cancelled(const JobToken& token, const std::string& message);

// Runs `op` until it ends or the token is set, whichever comes first. The
// token cancels `op` and throws Other "{message}"; a failure of `op` is
// thrown as it is, at once (the token is not waited for). On the job's
// strand.
template <class T>
boost::asio::awaitable<T> unless_cancelled(boost::asio::awaitable<T> op, JobToken& token, const std::string& message) {
  ensure_not_cancelled(token, message);
  const auto executor = co_await boost::asio::this_coro::executor;
  auto group = boost::asio::experimental::make_parallel_group(
      boost::asio::co_spawn(executor, std::move(op), boost::asio::deferred),
      boost::asio::co_spawn(executor, token.changed(), boost::asio::deferred));
  if constexpr (std::is_void_v<T>) {
    auto [order, failure, token_failure] =
        co_await group.async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
    if (order[0] == 1 && !token_failure && token.cancelled()) throw error::CoreApiError::other(message);
    if (failure) std::rethrow_exception(failure);
  } else {
    auto [order, failure, value, token_failure] =
        co_await group.async_wait(boost::asio::experimental::wait_for_one(), boost::asio::use_awaitable);
    if (order[0] == 1 && !token_failure && token.cancelled()) throw error::CoreApiError::other(message);
    if (failure) std::rethrow_exception(failure);
    co_return std::move(value);
  }
}

inline constexpr std::size_t kProgressCapacity = 64;

class ProgressChannel : public std::enable_shared_from_this<ProgressChannel> {
 public:
  using Message = std::variant<std::monostate, ipc::ContainerBackupProgress, error::CoreApiError>;
  explicit ProgressChannel(const Strand& strand) : strand_(strand), channel_(strand, kProgressCapacity) {}

  // Waits for room; Other "Progress stream closed" once the reader is gone.
  boost::asio::awaitable<void> emit(ipc::ContainerBackupProgress item);
  // From any thread, without waiting: false when the reader is gone; a
  // full channel drops the item.
  bool offer(ipc::ContainerBackupProgress item);
  // The job's last word: its error when it failed, then the end.
  boost::asio::awaitable<void> finish(std::optional<error::CoreApiError> failure);

  // The reader's side (on the strand).
  boost::asio::awaitable<Message> receive();
  // From any thread: every later emit and offer fails, a waiting one ends.
  static void release_reader(std::shared_ptr<ProgressChannel> channel);

 private:
  Strand strand_;
  boost::asio::experimental::channel<void(boost::system::error_code, Message)> channel_;
  std::atomic<bool> reader_gone_{false};
};

// The runner's producer over a job's channel.
class ProgressProducer {
 public:
  using Result = streaming::StreamResult<ipc::ContainerBackupProgress, error::CoreApiError>;
  explicit ProgressProducer(std::shared_ptr<ProgressChannel> channel) : channel_(std::move(channel)) {}
  ProgressProducer(ProgressProducer&&) noexcept = default;
  ProgressProducer& operator=(ProgressProducer&&) noexcept = default;
  ~ProgressProducer();
  boost::asio::awaitable<std::optional<Result>> next();

 private:
  std::shared_ptr<ProgressChannel> channel_;
};

inline constexpr std::uint64_t kProgressStep = 1024 * 1024;

// The first report threshold above `start`: the next multiple of 1 MiB.
std::uint64_t first_report_threshold(std::uint64_t start);

// The sink under the archive's gzip stream: passes bytes to the file,
// counts them from `start` and offers BytesWritten at every 1 MiB boundary
// (at most one per write). Throws Io "Backup cancelled" once the token is
// set and Io "Progress stream closed" when a report is due and the reader
// is gone.
class BackupProgressWriter final : public ByteSink {
 public:
  BackupProgressWriter(ByteSink& file, std::shared_ptr<ProgressChannel> progress, std::shared_ptr<JobToken> token,
                       std::uint64_t start);
  void write(std::string_view bytes) override;
  void finish() override;
  std::uint64_t bytes_written() const { return bytes_written_; }
  std::uint64_t next_report() const { return next_report_; }

 private:
  void check_cancelled() const;
  ByteSink& file_;
  std::shared_ptr<ProgressChannel> progress_;
  std::shared_ptr<JobToken> token_;
  std::uint64_t bytes_written_;
  std::uint64_t next_report_;
};

// The tag of a committed backup image: UTC, "%Y%m%d%H%M%S".
std::string backup_timestamp(std::chrono::system_clock::time_point now);
// RFC 3339 with "+00:00" and the shortest of 0, 3, 6 or 9 fraction digits.
std::string rfc3339_utc(std::chrono::system_clock::time_point now);

ipc::ContainerBackupProgress stage(std::string name, std::uint32_t current, std::uint32_t total);

}  // namespace tidewharf::core::backup
