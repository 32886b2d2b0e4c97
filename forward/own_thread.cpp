#include "forward/own_thread.hpp"

namespace tidewharf::forward {

core::async::OwnedThreads& ssh_threads() {
  // Never destroyed (OwnedThreads).
  static auto* const threads = new core::async::OwnedThreads;
  return *threads;
}

}  // namespace tidewharf::forward
