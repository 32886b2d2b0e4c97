/*
 * Checks the kind and the exact text of mapped core errors and of the confirmation refusal.
 */
#include "core/rpc/dispatch_error.hpp"

#include <gtest/gtest.h>

#include "core/engine/engine_error.hpp"

namespace tidewharf::core::rpc {
namespace {

using error::CoreApiError;

// The text compared includes the prefix the core error adds: invalid_param("bad name") must arrive
// as "invalid param: bad name", while other() arrives unchanged.
TEST(RpcDispatchError, CoreErrorsKeepTheirDisplayText) {
  struct Case {
    CoreApiError error;
    RpcDispatchError::Kind kind;
    const char* message;
  } cases[] = {
      {CoreApiError::invalid_param("bad name"), RpcDispatchError::Kind::BadRequest, "invalid param: bad name"},
      {CoreApiError(engine::EngineError::api(404, "No such volume: v")), RpcDispatchError::Kind::Core,
       "Docker responded with status code 404: No such volume: v"},
      {CoreApiError::not_found("x"), RpcDispatchError::Kind::Core, "not found: x"},
      {CoreApiError::other("reserve_volume_create is only supported on Apple Container"), RpcDispatchError::Kind::Core,
       "reserve_volume_create is only supported on Apple Container"},
  };
  for (const auto& c : cases) {
    auto e = rpc_error_from_engine_error(c.error);
    // The message is streamed so that a wrong kind names the row it came from.
    EXPECT_EQ(e.kind(), c.kind) << c.message;
    EXPECT_EQ(e.message(), c.message);
  }
}

TEST(RpcDispatchError, DestructiveCallsNeedConfirmation) {
  EXPECT_NO_THROW(require_confirm(true));
  try {
    require_confirm(false);
    // Without this line a call that throws nothing would skip the handler's checks and pass.
    ADD_FAILURE() << "expected a refusal";
  } catch (const RpcDispatchError& e) {
    EXPECT_EQ(e.kind(), RpcDispatchError::Kind::BadRequest);
    EXPECT_EQ(e.message(), "destructive requests require confirm=true");
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
