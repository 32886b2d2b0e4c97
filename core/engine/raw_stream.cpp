#include "core/engine/raw_stream.hpp"

#include <sys/socket.h>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cstring>

#include "core/engine/engine_error.hpp"

namespace tidewharf::core::engine {

namespace asio = boost::asio;

struct EngineRawStream::Impl {
  Impl(const asio::any_io_executor& executor, int fd, std::string pending, unsigned status, std::string endpoint)
      : socket(executor, fd), pending(std::move(pending)), status(status), endpoint(std::move(endpoint)) {}
  asio::posix::stream_descriptor socket;
  std::string pending;
  unsigned status;
  std::string endpoint;
};

EngineRawStream::EngineRawStream(const asio::any_io_executor& executor, int fd, std::string buffered, unsigned status,
                                 std::string endpoint)
    : impl_(std::make_unique<Impl>(executor, fd, std::move(buffered), status, std::move(endpoint))) {}
EngineRawStream::EngineRawStream(EngineRawStream&&) noexcept = default;
EngineRawStream& EngineRawStream::operator=(EngineRawStream&&) noexcept = default;
EngineRawStream::~EngineRawStream() = default;

unsigned EngineRawStream::status() const { return impl_->status; }

asio::awaitable<std::size_t> EngineRawStream::read_some(char* data, std::size_t size) {
  if (!impl_->pending.empty()) {
    const std::size_t n = std::min(size, impl_->pending.size());
    std::memcpy(data, impl_->pending.data(), n);
    impl_->pending.erase(0, n);
    co_return n;
  }
  boost::system::error_code ec;
  const std::size_t n =
      co_await impl_->socket.async_read_some(asio::buffer(data, size), asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::eof) co_return 0;
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  if (ec) throw EngineError::transport(impl_->endpoint, ec.message());
  co_return n;
}

asio::awaitable<void> EngineRawStream::write(std::string_view bytes) {
  boost::system::error_code ec;
  co_await asio::async_write(impl_->socket, asio::buffer(bytes.data(), bytes.size()),
                             asio::redirect_error(asio::use_awaitable, ec));
  if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  if (ec) throw EngineError::transport(impl_->endpoint, ec.message());
}

void EngineRawStream::close_write() { ::shutdown(impl_->socket.native_handle(), SHUT_WR); }

}  // namespace tidewharf::core::engine
