#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <optional>

namespace tidewharf::platform {

// The owner of the other end of a loopback TCP connection accepted on
// `local` from `peer`: the uid of the socket whose own address is `peer`
// and whose remote address is `local`, from /proc/net/tcp and
// /proc/net/tcp6. None when no such socket is listed (the peer is gone, or
// lives in another network namespace).
std::optional<uid_t> loopback_peer_uid(const sockaddr_storage& local, const sockaddr_storage& peer);

}  // namespace tidewharf::platform
