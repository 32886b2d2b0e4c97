// The arms of the saved host methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

constexpr Row kHostRows[] = {
    row<M::host_list, no, bound, Family<Ho, Ho::List>>(),
    row<M::host_create, no, bound, Family<Ho, Ho::Create>>(),
    row<M::host_update, no, bound, Family<Ho, Ho::Update>>(),
    row<M::host_delete, yes, bound, Family<Ho, Ho::Delete>>(),
};

}  // namespace

const std::span<const Row> host_rows{kHostRows};

}  // namespace tidewharf::core::rpc::arms
