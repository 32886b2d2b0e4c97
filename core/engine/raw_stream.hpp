#pragma once

// A connection the engine has switched to a raw byte stream (an attached
// exec): what the engine writes is read as it comes, what is written goes
// to the process. Made by EngineClient::open_raw.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace tidewharf::core::engine {

class EngineRawStream {
 public:
  // Takes over the connected socket `fd`; `buffered` is what was read past
  // the answer's head, `endpoint` names the engine in errors.
  EngineRawStream(const boost::asio::any_io_executor& executor, int fd, std::string buffered, unsigned status,
                  std::string endpoint);
  EngineRawStream(EngineRawStream&&) noexcept;
  EngineRawStream& operator=(EngineRawStream&&) noexcept;
  // Closes the connection.
  ~EngineRawStream();

  // The status the engine switched with.
  unsigned status() const;
  // Up to `size` bytes, the bytes read past the answer's head first; 0 once
  // the engine has closed its side. Throws EngineError when the connection
  // breaks.
  boost::asio::awaitable<std::size_t> read_some(char* data, std::size_t size);
  // Writes all of `bytes`; throws EngineError when the connection breaks.
  boost::asio::awaitable<void> write(std::string_view bytes);
  // Ends what is sent (the process reads the end of its input).
  void close_write();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tidewharf::core::engine
