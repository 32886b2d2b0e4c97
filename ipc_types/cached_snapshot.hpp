#pragma once

#include "json/record.hpp"

namespace tidewharf::ipc {

// The last kept fleet snapshot of one host, as the fleet projection holds
// it. The snapshot record itself belongs to the fleet module, which sits
// above these records, so it is the parameter.
template <class HostSnapshot>
struct CachedHostSnapshot {
  HostSnapshot snapshot;
  friend bool operator==(const CachedHostSnapshot&, const CachedHostSnapshot&) = default;
};

}  // namespace tidewharf::ipc

namespace tidewharf::json {

template <class S>
inline constexpr auto record<ipc::CachedHostSnapshot<S>> =
    record_def<ipc::CachedHostSnapshot<S>>("CachedHostSnapshot", field("snapshot", &ipc::CachedHostSnapshot<S>::snapshot));

}  // namespace tidewharf::json
