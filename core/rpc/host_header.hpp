#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tidewharf::core::rpc {

// The host id from the first "X-Tidewharf-Host" value of a request (the
// caller looks the header up, names compared without regard to case),
// returned as sent, untrimmed, an empty value as an empty id. A value holding
// a byte other than TAB or 0x20..0x7E is refused with the bad request
// "invalid X-Tidewharf-Host header": taking it for no header would run the
// call against the local engine instead of the host the caller meant.
std::optional<std::string> read_host_header(std::optional<std::string_view> value);

}  // namespace tidewharf::core::rpc

#include <boost/asio/awaitable.hpp>

#include "core/rpc/context.hpp"

namespace tidewharf::core::rpc {

// The host of a streamed call, resolved before its stream starts: the
// header as read_host_header reads it, the method's binding applied and the
// host resolved as for every call. Throws RpcDispatchError: Other "unknown
// backend rpc route: <name>" for a name the catalogue lacks (before any
// resolution), the binding's and the resolution's errors unchanged, and the
// bad request "X-Tidewharf-Host required" when the binding leaves no host.
boost::asio::awaitable<HostTarget> resolve_stream_call_host(BackendExecutionContext& context,
                                                            std::optional<std::string_view> header_value,
                                                            std::string_view method_name);

}  // namespace tidewharf::core::rpc
