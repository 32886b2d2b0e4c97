#include "core/rpc/request_rules.hpp"

#include <gtest/gtest.h>

#include "core/rpc/catalogue.hpp"
#include "ipc_types/confirm_body.hpp"
#include "ipc_types/container.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::core::rpc {
namespace {

using Kind = RpcDispatchError::Kind;

// The host a call ends up with, or the error kind and text it is refused with.
struct Outcome {
  std::optional<std::string> host;
  std::optional<Kind> error;
  std::string message;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome ok(std::optional<std::string> host) { return {std::move(host), std::nullopt, ""}; }
Outcome refused(Kind kind, std::string message) { return {std::nullopt, kind, std::move(message)}; }

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  if (o.error) return os << "error " << static_cast<int>(*o.error) << " " << o.message;
  return os << "host " << o.host.value_or("<none>");
}

template <class F>
Outcome outcome_of(F&& f) {
  try {
    return ok(f());
  } catch (const RpcDispatchError& e) {
    return refused(e.kind(), e.message());
  }
}

TEST(RpcRequestRules, HostBindingDecidesTheHost) {
  struct Case {
    std::string_view rpc;
    std::optional<std::string_view> header;
    Outcome expected;
  } cases[] = {
      // optional: the header, else the local engine
      {"list_container", std::nullopt, ok("LOCALHOST")},
      {"list_container", "host-7f3a", ok("host-7f3a")},
      {"list_container", "", ok("")},
      {"list_container", " host-7f3a ", ok(" host-7f3a ")},
      // required: never falls back to the local engine
      {"fetch_logs", std::nullopt, refused(Kind::UnknownHost, "unknown host")},
      {"fetch_logs", "LOCALHOST", ok("LOCALHOST")},
      {"fetch_logs", "", ok("")},
      {"open_terminal_session", std::nullopt, refused(Kind::UnknownHost, "unknown host")},
      {"monitor_events", std::nullopt, refused(Kind::UnknownHost, "unknown host")},
      // none: any header is refused, even the local engine's id or an empty one
      {"k8s_list_pods", std::nullopt, ok(std::nullopt)},
      {"k8s_list_pods", "LOCALHOST",
       refused(Kind::HostHeaderUnexpected, "host header is not allowed for this rpc")},
      {"k8s_list_pods", "",
       refused(Kind::HostHeaderUnexpected, "host header is not allowed for this rpc")},
      {"scheduler_list", "host-7f3a",
       refused(Kind::HostHeaderUnexpected, "host header is not allowed for this rpc")},
  };
  for (const auto& c : cases) {
    const auto d = take_rpc_descriptor(c.rpc).value();
    EXPECT_EQ(outcome_of([&] { return apply_host_binding(d, c.header); }), c.expected)
        << c.rpc << " with header " << (c.header ? "'" + std::string(*c.header) + "'" : "<absent>");
  }
}

TEST(RpcRequestRules, RouteResolution) {
  const auto route = resolve_rpc_route("remove_container", RpcMethod::remove_container,
                                       R"({"name":"c1"})", std::string("host-1"));
  EXPECT_EQ(route.descriptor.rpc, "remove_container");
  EXPECT_EQ(route.method, RpcMethod::remove_container);
  EXPECT_EQ(route.host, "host-1");
  EXPECT_EQ(route.body, R"({"name":"c1"})");

  for (std::string_view name : {"no_such_rpc", "List_container", "list_container ", ""}) {
    EXPECT_EQ(outcome_of([&] {
                resolve_rpc_route(name, RpcMethod::list_container, "{}", std::nullopt);
                return std::optional<std::string>();
              }),
              refused(Kind::Other, "unknown backend rpc route: " + std::string(name)));
  }
}

// remove_container as the dispatcher runs it: the body through its reader,
// then the confirmation rule.
TEST(RpcRequestRules, DestructiveCallsNeedConfirmTrue) {
  struct Case {
    std::string_view body;
    Outcome expected;
  } cases[] = {
      {R"({"params":{"name":"c1"},"confirm":true})", ok("c1")},
      {R"({"params":{"name":"c1"},"confirm":false})",
       refused(Kind::BadRequest, "destructive requests require confirm=true")},
      {R"({"name":"c1"})", refused(Kind::BadRequest, "destructive requests require confirm=true")},
      // Without "confirm" the body is no ConfirmBody; read as bare parameters
      // it lacks the name, so the reader ends the call first.
      {R"({"params":{"name":"c1"}})",
       refused(Kind::BadRequest, "invalid request body: missing field `name`")},
  };
  for (const auto& c : cases) {
    const auto route = resolve_rpc_route("remove_container", RpcMethod::remove_container,
                                         std::string(c.body), std::nullopt);
    ASSERT_TRUE(route.descriptor.destructive);
    const auto got = outcome_of([&]() -> std::optional<std::string> {
      ipc::ConfirmBody<ipc::RemoveContainerParams> body;
      try {
        body = ipc::read_confirm_body<ipc::RemoveContainerParams>(json::parse(route.body));
      } catch (const ipc::InvalidRequestBody& e) {
        throw RpcDispatchError::bad_request(e.what());
      }
      require_confirm(body.confirm);
      return body.params.name;
    });
    EXPECT_EQ(got, c.expected) << c.body;
  }
}

TEST(RpcRequestRules, RequireHost) {
  EXPECT_EQ(require_host(std::string("LOCALHOST"), "create_volume"), "LOCALHOST");
  EXPECT_EQ(require_host(std::string(""), "create_volume"), "");
  EXPECT_EQ(outcome_of([] { return std::optional(require_host(std::nullopt, "create_volume")); }),
            refused(Kind::BadRequest, "create_volume requires a host"));
}

}  // namespace
}  // namespace tidewharf::core::rpc
