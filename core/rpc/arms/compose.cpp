// The arms of the compose methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// Only compose_remove is marked yes, in step with its destructive flag in the catalogue.
// compose_pull has no row because the catalogue lists it as a stream, not a plain call.
constexpr Row kComposeRows[] = {
    row<M::list_compose_projects, no, resolved, Family<Co, Co::List>>(),
    row<M::compose_up, no, resolved, Family<Co, Co::Up>>(),
    row<M::compose_restart, no, resolved, Family<Co, Co::Restart>>(),
    row<M::compose_stop, no, resolved, Family<Co, Co::Stop>>(),
    row<M::compose_start, no, resolved, Family<Co, Co::Start>>(),
    row<M::compose_remove, yes, resolved, Family<Co, Co::Remove>>(),
    row<M::deploy_compose_stack, no, resolved, Family<Co, Co::Deploy>>(),
};

}  // namespace

// Views the static table above, whose length it takes.
const std::span<const Row> compose_rows{kComposeRows};

}  // namespace tidewharf::core::rpc::arms
