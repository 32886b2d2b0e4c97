/*
 * Runs handle_wsl_call over a FakeDistro and compares each outcome as a single string, so error
 * kind and message are checked together. One test compares both settings of
 * refuse_bad_config_first, the other counts how often the client-dropping hook runs.
 */
#include "core/wsl/family.hpp"

#include <gtest/gtest.h>

#include "core/rpc/dispatch_error.hpp"
#include "core/wsl/fake_distro_test_support.hpp"
#include "testing/async.hpp"
#include "testing/paths.hpp"

namespace tidewharf::core::wsl {
namespace {

using Request = rpc::WslRpcRequest;
using testing::run_async;

// The call's error as "kind|message"; "answer: …" when it succeeds.
std::string family_outcome(std::optional<WslRuntime> runtime, Request request, WslFamilyOptions options) {
  // Only RpcDispatchError is caught, so a core error that escapes the mapping fails the test
  // instead of being turned into text.
  try {
    return "answer: " + run_async(handle_wsl_call(std::move(runtime), std::move(request), std::move(options))).dump();
  } catch (const rpc::RpcDispatchError& e) {
    const bool bad = e.kind() == rpc::RpcDispatchError::Kind::BadRequest;
    const bool other = e.kind() == rpc::RpcDispatchError::Kind::Other;
    return std::string(bad ? "bad request" : other ? "other" : "core") + "|" + e.message();
  }
}

// The inner braces fill the request's params with the text, and the outer ones wrap that
// alternative in the variant request.
Request apply_request(std::string text) { return Request{Request::ApplyDaemonConfig{{std::move(text)}}}; }

TEST(WslFamily, DesktopAndDaemonOptionsGiveTheirTexts) {
  testing::TempDir data;
  auto distro = std::make_shared<test::FakeDistro>();
  const WslRuntime runtime({data.path(), "", test::quick_wsl_timings()}, distro);
  const WslFamilyOptions desktop;
  const WslFamilyOptions daemon{.refuse_bad_config_first = true};

  EXPECT_EQ(family_outcome(std::nullopt, Request{Request::Status{}}, desktop),
            "other|Other error: WSL runtime is not initialized");
  // "{" is broken JSON, yet the missing runtime is what gets reported, which pins the order of the
  // two checks.
  EXPECT_EQ(family_outcome(std::nullopt, apply_request("{"), desktop),
            "other|Other error: WSL runtime is not initialized");

  const std::string desktop_refusal = family_outcome(runtime, apply_request("{"), desktop);
  const std::string daemon_refusal = family_outcome(runtime, apply_request("{"), daemon);
  // With the option off the text comes from the apply itself, and the error mapping turns that
  // core error into a bad request.
  EXPECT_TRUE(desktop_refusal.starts_with("bad request|invalid param: daemon config must be valid JSON: "))
      << desktop_refusal;
  EXPECT_TRUE(daemon_refusal.starts_with("bad request|invalid daemon config JSON: ")) << daemon_refusal;
  // The same parser message follows both prefixes.
  EXPECT_EQ(desktop_refusal.substr(desktop_refusal.find("JSON: ")), daemon_refusal.substr(daemon_refusal.find("JSON: ")));
  EXPECT_TRUE(distro->lines.empty()) << "nothing inside the distro was touched";
}

TEST(WslFamily, StopDropsTheClientsOnlyWhenItSucceeds) {
  testing::TempDir data;
  auto distro = std::make_shared<test::FakeDistro>();
  const WslRuntime runtime({data.path(), "", test::quick_wsl_timings()}, distro);
  int drops = 0;
  // The hook counts through a reference to a local, which holds because run_async finishes each
  // call before the test goes on.
  const WslFamilyOptions options{.drop_wsl2_clients = [&drops]() -> boost::asio::awaitable<void> {
    ++drops;
    co_return;
  }};
  EXPECT_EQ(family_outcome(runtime, Request{Request::Stop{}}, options), "answer: null");
  EXPECT_EQ(drops, 1);
  // The fake would fail this command anyway, but with empty output; the scripted reply supplies
  // the stderr text that the error has to carry.
  distro->replies["wsl --unregister tidewharf-backend"] = {"", "There is no distribution with the supplied name.",
                                                           false};
  EXPECT_EQ(family_outcome(runtime, Request{Request::Unregister{}}, options),
            "core|wsl --unregister failed: There is no distribution with the supplied name. ");
  // Still 1 from the stop: the unregistration threw before the hook could run.
  EXPECT_EQ(drops, 1);
}

}  // namespace
}  // namespace tidewharf::core::wsl
