#include "core/async/output_file.hpp"

#include <optional>
#include <utility>

#include "core/async/blocking.hpp"
#include "core/async/special_file.hpp"
#include "platform/file_replacement.hpp"

namespace tidewharf::core::async {

namespace asio = boost::asio;
namespace fs = std::filesystem;

struct OutputFile::State {
  // One of the two.
  std::optional<SpecialFile> special;
  platform::FileReplacement file;
};

OutputFile::OutputFile() = default;
OutputFile::OutputFile(OutputFile&&) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&&) noexcept = default;
OutputFile::~OutputFile() = default;

asio::awaitable<OutputFile> OutputFile::open(fs::path path, Options options) {
  auto look = [&path] { return platform::replacement_target(path); };
  const platform::ReplacementTarget target = co_await run_blocking(std::move(look));
  OutputFile out;
  out.state_ = std::make_unique<State>();
  // A block device never waits on a peer: it is written in place on the
  // blocking pool, as a file would be.
  if (target.kind == platform::ReplacementTarget::Kind::Special && is_pipe_or_character_device(target.path)) {
    auto opening = SpecialFile::open_for_writing(target.path);
    out.state_->special.emplace(co_await std::move(opening));
    co_return out;
  }
  auto create = [&path, &options] {
    platform::FileReplacement file = platform::FileReplacement::open(path, options.new_mode, options.before_create);
    if (options.created && file.replaces()) options.created(file.fd());
    return file;
  };
  out.state_->file = co_await run_blocking(std::move(create));
  co_return out;
}

asio::awaitable<void> OutputFile::write(std::string_view bytes) {
  if (state_->special) {
    co_await state_->special->write_all(bytes);
    co_return;
  }
  auto work = [this, bytes] {
    state_->file.write_all(bytes);
    return true;
  };
  co_await run_blocking(std::move(work));
}

asio::awaitable<void> OutputFile::commit() {
  if (state_->special) {
    state_->special.reset();
    co_return;
  }
  // A caller given up while the flush runs (its client gone, the stop)
  // leaves the path as it was: the flag is set from the caller's side.
  auto work = [this](const std::atomic<bool>& abandoned) {
    state_->file.commit(&abandoned);
    return true;
  };
  co_await run_blocking(std::move(work));
}

asio::awaitable<void> write_output_file(fs::path path, std::string_view bytes, OutputFile::Options options) {
  auto opening = OutputFile::open(std::move(path), std::move(options));
  OutputFile file = co_await std::move(opening);
  auto writing = file.write(bytes);
  co_await std::move(writing);
  auto committing = file.commit();
  co_await std::move(committing);
}

}  // namespace tidewharf::core::async
