#include "core/rpc/accept_error.hpp"

#include <boost/system/errc.hpp>

namespace tidewharf::core::rpc {

namespace errc = boost::system::errc;

// Compared with the portable conditions, so the code of whichever category
// the accept reports it in is matched.
bool descriptor_shortage(const boost::system::error_code& ec) {
  return ec == errc::too_many_files_open || ec == errc::too_many_files_open_in_system;
}

bool transient_accept_error(const boost::system::error_code& ec) {
  return descriptor_shortage(ec) || ec == errc::connection_aborted || ec == errc::connection_reset ||
         ec == errc::no_buffer_space || ec == errc::not_enough_memory;
}

}  // namespace tidewharf::core::rpc
