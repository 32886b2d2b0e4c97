// The arms of the notification channel methods.

#include "core/rpc/dispatch_rows.hpp"

namespace tidewharf::core::rpc::arms {
namespace {

// Creating, updating and deleting are marked yes, in step with their destructive flags in the
// catalogue; listing and the test message are not. All are bound, as their host binding there is
// none.
constexpr Row kNotificationRows[] = {
    row<M::notification_list, no, bound, Family<No, No::List>>(),
    row<M::notification_create, yes, bound, Family<No, No::Create>>(),
    row<M::notification_update, yes, bound, Family<No, No::Update>>(),
    row<M::notification_delete, yes, bound, Family<No, No::Delete>>(),
    row<M::notification_send_test, no, bound, Family<No, No::SendTest>>(),
};

}  // namespace

const std::span<const Row> notification_rows{kNotificationRows};

}  // namespace tidewharf::core::rpc::arms
