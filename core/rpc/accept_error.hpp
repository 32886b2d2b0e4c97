#pragma once

// How the accept loops read a failed accept: whether the listener can go
// on accepting once the moment passes, and whether the want was of file
// descriptors.

#include <boost/system/error_code.hpp>

namespace tidewharf::core::rpc {

// A connection that went before it was taken, or a lack of descriptors
// (the process's or the whole system's), buffers or memory: the accept
// loop pauses and accepts again rather than ending its serving.
bool transient_accept_error(const boost::system::error_code& ec);

// The process (EMFILE) or the system (ENFILE) has no file descriptor left.
bool descriptor_shortage(const boost::system::error_code& ec);

}  // namespace tidewharf::core::rpc
