/*
 * Checks the rules that turn an RPC name, its params and a confirm flag into a call body or a
 * refusal. Bodies are compared as dumped text, which nlohmann::json writes with sorted keys, so
 * one string pins the whole body. Refusals are compared by CliError kind, through a helper, and
 * the host rule by whether an id comes back.
 */
#include "cli/rpc_rules.hpp"

#include <gtest/gtest.h>

#include "cli/cli_error.hpp"

namespace tidewharf::cli {
namespace {

using nlohmann::json;

// Gives the kind of the CliError thrown. An accepted call is recorded as a test failure, and
// OtherError is returned just to have a value; no test here expects that kind.
CliError::Kind failure_of(std::string_view rpc, const json& params, bool confirm) {
  try {
    prepare_call_request(rpc, params, confirm);
  } catch (const CliError& e) {
    return e.kind();
  }
  ADD_FAILURE() << rpc << " was accepted";
  return CliError::Kind::OtherError;
}

TEST(CallRules, ConfirmBody) {
  EXPECT_EQ(build_confirm_body(json::object(), false).dump(), R"({"confirm":false,"params":{}})");
  EXPECT_EQ(build_confirm_body(json::parse(R"({"image":"a","_confirm":true})"), false).dump(),
            R"({"confirm":true,"params":{"image":"a"}})");
  // A "_confirm" that is not a boolean counts as false, yet it is still taken out of params.
  EXPECT_EQ(build_confirm_body(json::parse(R"({"image":"a","_confirm":"yes"})"), false).dump(),
            R"({"confirm":false,"params":{"image":"a"}})");
  EXPECT_EQ(build_confirm_body(json::parse(R"({"_confirm":false})"), true).dump(), R"({"confirm":true,"params":{}})");
  // Params that are not an object pass through unchanged.
  EXPECT_EQ(build_confirm_body(json::parse("[1,2]"), false).dump(), R"({"confirm":false,"params":[1,2]})");
}

TEST(CallRules, NameAndConfirmationChecks) {
  EXPECT_EQ(failure_of("nope", json::object(), true), CliError::Kind::UnknownRpc);
  // Names match by exact case: list_image is callable, this spelling is not.
  EXPECT_EQ(failure_of("LIST_IMAGE", json::object(), false), CliError::Kind::UnknownRpc);
  EXPECT_EQ(failure_of("follow_logs", json::object(), false), CliError::Kind::UnknownRpc);
  EXPECT_EQ(failure_of("remove_image", json::parse(R"({"image":"a"})"), false),
            CliError::Kind::ConfirmationRequired);
  EXPECT_EQ(failure_of("remove_image", json::parse(R"({"_confirm":"yes"})"), false),
            CliError::Kind::ConfirmationRequired);
  EXPECT_EQ(prepare_call_request("remove_image", json::parse(R"({"image":"a"})"), true).dump(),
            R"({"confirm":true,"params":{"image":"a"}})");
  // The flag on a call that needs no confirmation is carried in the body, not refused.
  EXPECT_EQ(prepare_call_request("list_image", json::object(), true).dump(), R"({"confirm":true,"params":{}})");
  for (const auto* name : {"remove_container", "prune_volumes", "system_prune", "alert_rule_reset", "trivy_remove"}) {
    EXPECT_TRUE(is_destructive_rpc(name)) << name;
  }
  for (const auto* name : {"list_container", "reserve_volume_create", "trivy_dir"}) {
    EXPECT_TRUE(is_callable_rpc(name)) << name;
    EXPECT_FALSE(is_destructive_rpc(name)) << name;
  }
}

TEST(CallRules, HostHeader) {
  struct Case {
    std::string rpc;
    std::string params;
    bool carries_host;
  };
  // For tunnel_list the params decide: a boolean true in allHosts drops the host, while the string
  // "true" still sends it.
  const std::vector<Case> cases = {
      {"list_image", "{}", true},
      {"reserve_volume_create", "{}", true},
      {"cancel_volume_create", "{}", false},
      {"ack_network_create_reserve", "{}", false},
      {"host_list", "{}", false},
      {"k8s_list_clusters", "{}", false},
      {"ping_host", "{}", false},
      {"tunnel_status", "{}", false},
      {"tunnel_list", R"({"allHosts":true})", false},
      {"tunnel_list", R"({"allHosts":"true"})", true},
      {"tunnel_list", "{}", true},
      {"tunnel_targets", "{}", true},
  };
  for (const auto& c : cases) {
    const auto header = call_host_header(c.rpc, json::parse(c.params), "h1");
    EXPECT_EQ(header.has_value(), c.carries_host) << c.rpc << " " << c.params;
    if (header) EXPECT_EQ(*header, "h1");
  }
}

}  // namespace
}  // namespace tidewharf::cli
