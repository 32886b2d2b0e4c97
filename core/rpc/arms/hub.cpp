// The arms of the Docker Hub methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

constexpr Row kHubRows[] = {
    row<M::hub_search, no, bound, Family<Hb, Hb::Search>>(),
    row<M::hub_image_detail, no, bound, Family<Hb, Hb::ImageDetail>>(),
    row<M::hub_image_tags, no, bound, Family<Hb, Hb::Tags>>(),
};

}  // namespace

const std::span<const Row> hub_rows{kHubRows};

}  // namespace tidewharf::core::rpc::arms
