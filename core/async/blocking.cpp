/*
 * Builds two separate shared thread pools, each on its first use and kept until static
 * destruction.
 */
#include "core/async/blocking.hpp"

namespace tidewharf::core::async {

boost::asio::thread_pool& blocking_pool() {
  static boost::asio::thread_pool pool(kBlockingPoolThreads);
  return pool;
}

boost::asio::thread_pool& lookup_pool() {
  static boost::asio::thread_pool pool(2);
  return pool;
}

}  // namespace tidewharf::core::async
