/*
 * Hands callers one shared pool of two threads, built at the first call.
 */
#include "core/image/blocking.hpp"

namespace tidewharf::core::image {

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(2);
  return pool;
}

}  // namespace tidewharf::core::image
