#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

namespace tidewharf::platform {

// The owner of the other end of a loopback TCP connection accepted on
// `local` from `peer`: the uid of the socket whose own address is `peer`
// and whose remote address is `local`, asked of the kernel's socket
// diagnostics. None when no such socket exists (the peer is gone, or lives
// in another network namespace).
std::optional<uid_t> loopback_peer_uid(const sockaddr_storage& local, const sockaddr_storage& peer);

}  // namespace tidewharf::platform
