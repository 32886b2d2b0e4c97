#include "core/rpc/method.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::rpc {
namespace {

TEST(RpcMethodNames, EveryMemberRoundTripsThroughItsName) {
  EXPECT_EQ(rpc_method_count, 169u);
  for (std::size_t i = 0; i < rpc_method_count; ++i) {
    const auto method = static_cast<RpcMethod>(i);
    EXPECT_EQ(parse_rpc_method_name(rpc_method_name(method)), method);
  }
  EXPECT_EQ(rpc_method_name(RpcMethod::ack_network_create_reserve), "ack_network_create_reserve");
  EXPECT_EQ(rpc_method_name(RpcMethod::wsl_unregister), "wsl_unregister");
}

TEST(RpcMethodNames, OnlyExactNamesMatch) {
  for (std::string_view name : {"", "List_container", "list_container ", "list_containe", "zzz"}) {
    EXPECT_FALSE(parse_rpc_method_name(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace tidewharf::core::rpc
