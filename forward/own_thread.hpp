#pragma once

// Blocking SSH work (libssh sessions are not thread-safe and block) runs on
// a thread of its own, never on an io_context thread nor on the shared
// blocking pool, which a 30-second connect would hold up. The caller
// resumes on its own executor with the result or the exception. The
// threads are the process's (core::async::OwnedThreads): never detached,
// each joined once it has ended, its work in flight until its result is
// posted to the caller.

#include <boost/asio/awaitable.hpp>
#include <openssl/crypto.h>

#include <utility>

#include "core/async/owned_threads.hpp"

namespace tidewharf::forward {

// The owner of the SSH work's threads.
core::async::OwnedThreads& ssh_threads();

template <class F>
auto run_on_own_thread(F work) -> boost::asio::awaitable<decltype(work())> {
  auto on_thread = [work = std::move(work)]() mutable {
    // OpenSSL's per-thread state (libssh's crypto) goes before the caller
    // resumes, so nothing of this thread outlives the call.
    struct ThreadStateStop {
      ~ThreadStateStop() { OPENSSL_thread_stop(); }
    } stop_at_end;
    return work();
  };
  return core::async::run_on_owned_thread(ssh_threads(), std::move(on_thread));
}

}  // namespace tidewharf::forward
