#pragma once

#include "core/host_resolver/unreachable_reason.hpp"
#include "forward/error.hpp"

namespace tidewharf::forward {

// Why a remote host could not be reached, from the kind of the forward's
// error and the OS error under it, never from its text.
core::host_resolver::UnreachableReason classify_forward_error(const SshForwardError& error);

}  // namespace tidewharf::forward
