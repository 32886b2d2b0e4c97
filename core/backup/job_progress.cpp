/*
 * Carries a job's progress and outcome from the code doing the work to the stream that reports it.
 * Coroutines wait for room with emit; the byte-counting sink is synchronous and cannot wait, so it
 * uses offer and may lose an item when the reader lags. finish puts the failure, if there is one,
 * and then an end marker into the same channel, and the producer's next turns these into a failed
 * result and an empty optional. Once the producer goes away, later reports fail, which ends a job
 * that is still writing.
 */
#include "core/backup/job_progress.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <ctime>
#include <limits>

namespace tidewharf::core::backup {
namespace {

namespace asio = boost::asio;
using error::CoreApiError;

CoreApiError io_text(const std::string& text) {
  return CoreApiError(error::IoError{std::make_error_code(std::errc::operation_canceled), text});
}

}  // namespace

void ensure_not_cancelled(const JobToken& token, const std::string& message) {
  if (token.cancelled()) throw CoreApiError::other(message);
}

asio::awaitable<void> ProgressChannel::emit(ipc::ContainerBackupProgress item) {
  if (reader_gone_.load()) throw CoreApiError::other("Progress stream closed");
  auto [ec] = co_await channel_.async_send(boost::system::error_code{}, Message(std::move(item)),
                                           asio::as_tuple(asio::use_awaitable));
  if (ec) throw CoreApiError::other("Progress stream closed");
}

bool ProgressChannel::offer(ipc::ContainerBackupProgress item) {
  if (reader_gone_.load()) return false;
  // The handler keeps the channel alive until the strand runs it, so the channel must be owned by
  // a shared_ptr. The true below says only that the reader had not left yet, not that the item got
  // in.
  asio::post(strand_, [self = shared_from_this(), item = std::move(item)]() mutable {
    (void)self->channel_.try_send(boost::system::error_code{}, Message(std::move(item)));
  });
  return true;
}

asio::awaitable<void> ProgressChannel::finish(std::optional<CoreApiError> failure) {
  if (failure) {
    auto [ec] = co_await channel_.async_send(boost::system::error_code{}, Message(std::move(*failure)),
                                             asio::as_tuple(asio::use_awaitable));
    // The reader has left, so nobody needs the end marker.
    if (ec) co_return;
  }
  auto [ec] = co_await channel_.async_send(boost::system::error_code{}, Message(std::monostate{}),
                                           asio::as_tuple(asio::use_awaitable));
  (void)ec;
}

asio::awaitable<ProgressChannel::Message> ProgressChannel::receive() {
  auto [ec, message] = co_await channel_.async_receive(asio::as_tuple(asio::use_awaitable));
  // A closed or cancelled channel reads as the end, just like the marker that finish sends.
  if (ec) co_return Message(std::monostate{});
  co_return std::move(message);
}

void ProgressChannel::release_reader(std::shared_ptr<ProgressChannel> channel) {
  channel->reader_gone_.store(true);
  // Copied first, because the pointer is moved into the handler and could be empty by the time the
  // strand is read from it.
  auto strand = channel->strand_;
  asio::post(strand, [c = std::move(channel)] {
    // close refuses later sends; cancel ends a send that is already waiting for room.
    c->channel_.close();
    c->channel_.cancel();
  });
}

ProgressProducer::~ProgressProducer() {
  // A moved-from producer holds no channel and has nothing to release.
  if (!channel_) return;
  // The channel lives on its strand; the producer may end elsewhere.
  ProgressChannel::release_reader(std::move(channel_));
}

asio::awaitable<std::optional<ProgressProducer::Result>> ProgressProducer::next() {
  auto message = co_await channel_->receive();
  if (auto* item = std::get_if<ipc::ContainerBackupProgress>(&message)) co_return Result::ok(std::move(*item));
  if (auto* failure = std::get_if<CoreApiError>(&message)) co_return Result::fail(std::move(*failure));
  co_return std::nullopt;
}

std::uint64_t first_report_threshold(std::uint64_t start) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // From the last multiple of the step on, the next one would not fit in 64 bits. Below that, 0
  // gives 1048576, while 1048576 and 1500000 both give 2097152.
  if (start >= max - kProgressStep + 1) return max;
  return (start / kProgressStep) * kProgressStep + kProgressStep;
}

BackupProgressWriter::BackupProgressWriter(ByteSink& file, std::shared_ptr<ProgressChannel> progress,
                                           std::shared_ptr<JobToken> token, std::uint64_t start)
    : file_(file),
      progress_(std::move(progress)),
      token_(std::move(token)),
      bytes_written_(start),
      next_report_(first_report_threshold(start)) {}

void BackupProgressWriter::check_cancelled() const {
  if (token_->cancelled()) throw io_text("Backup cancelled");
}

void BackupProgressWriter::write(std::string_view bytes) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  check_cancelled();
  file_.write(bytes);
  bytes_written_ = bytes.size() > max - bytes_written_ ? max : bytes_written_ + bytes.size();
  if (bytes_written_ >= next_report_) {
    // One write may pass several boundaries: 1000000 bytes plus a write of 2500000 makes 3500000,
    // the threshold moves from 1048576 to 4194304, and a single report goes out. The test against
    // max ends the loop once the threshold can grow no more.
    while (next_report_ <= bytes_written_ && next_report_ != max) {
      next_report_ = next_report_ > max - kProgressStep ? max : next_report_ + kProgressStep;
    }
    if (!progress_->offer({ipc::BackupBytesWritten{bytes_written_}})) throw io_text("Progress stream closed");
  }
  // Catches a cancel that came during the file write, before the encoder compresses more.
  check_cancelled();
}

void BackupProgressWriter::finish() {
  check_cancelled();
  file_.finish();
}

std::string backup_timestamp(std::chrono::system_clock::time_point now) {
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

std::string rfc3339_utc(std::chrono::system_clock::time_point now) {
  // floor rounds down before 1970 too, so nanos is never negative: a quarter of a second before
  // the epoch gives second -1 and 750000000, printed as .750.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count();
  const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out = text;
  char fraction[16];
  if (nanos == 0) {
  } else if (nanos % 1'000'000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    out += fraction;
  } else if (nanos % 1'000 == 0) {
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1'000));
    out += fraction;
  } else {
    std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
    out += fraction;
  }
  return out + "+00:00";
}

ipc::ContainerBackupProgress stage(std::string name, std::uint32_t current, std::uint32_t total) {
  return {ipc::BackupStage{std::move(name), current, total}};
}

}  // namespace tidewharf::core::backup
