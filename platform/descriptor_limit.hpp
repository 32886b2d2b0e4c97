#pragma once

// The limit of open file descriptors. A long-running server lifts its soft
// limit to the hard one at start, as far as the system lets it, and what it
// budgets (the connections a listener may hold) is reckoned from the limit
// in force. The programs it starts get back the limit it started with: many
// of them expect the usual soft limit (select() cannot take descriptors
// past 1,024, and some close every descriptor up to the limit at start).

#include <sys/resource.h>

#include <cstddef>
#include <optional>

namespace tidewharf::platform {

// The soft limit in force now (RLIMIT_NOFILE's current value).
std::size_t descriptor_limit();

// Raises the soft limit to the hard limit and remembers the soft limit the
// program started with, for its children. Called once, at start, before any
// thread is started. Never fails: a system that refuses keeps the limit as
// it was. Returns the limit in force afterwards.
std::size_t raise_descriptor_limit();

// The soft limit the program started with, once raise_descriptor_limit has
// changed it; none when the program runs at the limit it was given.
std::optional<rlim_t> inherited_descriptor_limit();

// The limit a program started from here begins with: the soft limit this
// one started with (never above the hard limit in force) and the hard limit
// in force; none when the limit was never raised, and a child keeps ours.
// Throws std::system_error when the system cannot say.
std::optional<struct rlimit> descriptor_limit_for_children();

// Puts the soft limit back to the one the program started with, for a
// program about to replace itself by an exec: the new program starts as
// this one did, and remembers the same limit for its children. Nothing to
// do when the limit was never raised. Throws std::system_error when the
// system refuses.
void restore_descriptor_limit();

}  // namespace tidewharf::platform
