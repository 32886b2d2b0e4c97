// The arms of the image methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// remove_image and prune_images are marked yes, in step with their destructive flags in the
// catalogue. Pull, push and build are streams there rather than plain calls, so they have no row
// in this table.
constexpr Row kImageRows[] = {
    row<M::list_image, no, resolved, Family<Ir, Ir::List>>(),
    row<M::inspect_image, no, resolved, Family<Ir, Ir::Inspect>>(),
    row<M::remove_image, yes, resolved, Family<Ir, Ir::Remove>>(),
    row<M::tag_image, no, resolved, Family<Ir, Ir::Tag>>(),
    row<M::image_history, no, resolved, Family<Ir, Ir::History>>(),
    row<M::search_images, no, resolved, Family<Ir, Ir::Search>>(),
    row<M::prune_images, yes, resolved, Family<Ir, Ir::Prune>>(),
    row<M::export_image, no, resolved, Family<Ir, Ir::Export>>(),
    row<M::import_image, no, resolved, Family<Ir, Ir::Import>>(),
};

}  // namespace

// Views the static table above.
const std::span<const Row> image_rows{kImageRows};

}  // namespace tidewharf::core::rpc::arms
