#include "gui/services/dns.hpp"

#include <gtest/gtest.h>

#include "gui/lifecycle/lifecycle_test_support.hpp"
#include "gui/services/dns_test_support.hpp"

namespace tidewharf::gui::services {
namespace {

using lifecycle::test_support::RuntimeThread;
using Json = nlohmann::json;
using test_support::HeldUdpPort;
using test_support::answers;
using test_support::dig_short;
using test_support::probe_dns;
using test_support::unused_udp_port;

// A responder serving web.default.k8s.local (registered in mixed case).
struct DnsTestResponder {
  RuntimeThread runtime;
  DnsService service{unused_udp_port()};
  std::uint16_t port = 0;

  explicit DnsTestResponder(const std::string& suffix = "k8s.local", const std::string& name = "Web.Default.k8s.local") {
    runtime.run(service.register_name(suffix, "f1", name));
    runtime.run(service.ensure_running());
    port = runtime.run(service.listening_port()).value_or(0);
  }
  ~DnsTestResponder() { runtime.run(service.stop_server()); }
};

Json dns_reply(const std::string& rcode, const std::string& flags, Json questions, Json answers) {
  return {{"id_match", true}, {"rcode", rcode}, {"flags", flags}, {"questions", std::move(questions)},
          {"answers", std::move(answers)}, {"opt", false}};
}

Json q(const std::string& name, const std::string& type) { return Json::array({name, type}); }
Json qs(std::initializer_list<Json> questions) {
  Json out = Json::array();
  for (const Json& question : questions) out.push_back(question);
  return out;
}

const Json kDnsWebAnswer = Json::array({Json::array({"web.default.k8s.local.", 60, "IN", "A", {"127.0.0.1"}})});

TEST(DnsResponder, AnswersTheRegisteredNamesOnlyAndDropsWhatIsNoQuery) {
  DnsTestResponder r;
  ASSERT_NE(r.port, 0);
  struct Case {
    const char* name;
    Json query;
    Json expected;  // null: no reply
  };
  const std::vector<Case> cases = {
      {"A in another letter case", {{"questions", qs({q("WEB.default.K8S.local.", "A")})}},
       // The codec compresses the owner into a pointer to the question's name,
       // which DNS compares without regard to case: the bytes are the asker's.
       dns_reply("NOERROR", "QR RD", qs({q("WEB.default.K8S.local.", "A")}),
                 Json::array({Json::array({"WEB.default.K8S.local.", 60, "IN", "A", {"127.0.0.1"}})}))},
      {"recursion not desired is copied", {{"questions", qs({q("web.default.k8s.local.", "A")})}, {"rd", false}},
       dns_reply("NOERROR", "QR", qs({q("web.default.k8s.local.", "A")}), kDnsWebAnswer)},
      {"AAAA of a registered name", {{"questions", qs({q("web.default.k8s.local.", "AAAA")})}},
       dns_reply("NOERROR", "QR RD", qs({q("web.default.k8s.local.", "AAAA")}), Json::array())},
      {"ANY of a registered name", {{"questions", qs({q("web.default.k8s.local.", "ANY")})}},
       dns_reply("NOERROR", "QR RD", qs({q("web.default.k8s.local.", "ANY")}), Json::array())},
      {"unregistered name under the suffix", {{"questions", qs({q("api.default.k8s.local.", "A")})}},
       dns_reply("NXDOMAIN", "QR RD", qs({q("api.default.k8s.local.", "A")}), Json::array())},
      {"a label holding a dot is not two labels", {{"questions", qs({q(R"(web\.default.k8s.local.)", "A")})}},
       dns_reply("NXDOMAIN", "QR RD", qs({q(R"(web\.default.k8s.local.)", "A")}), Json::array())},
      {"name outside the suffix", {{"questions", qs({q("web.default.example.", "A")})}},
       dns_reply("NXDOMAIN", "QR RD", qs({q("web.default.example.", "A")}), Json::array())},
      {"two questions, one registered",
       {{"questions", qs({q("web.default.k8s.local.", "A"), q("api.default.k8s.local.", "A")})}},
       dns_reply("NOERROR", "QR RD", qs({q("web.default.k8s.local.", "A"), q("api.default.k8s.local.", "A")}), kDnsWebAnswer)},
      {"two questions, the registered one for AAAA",
       {{"questions", qs({q("web.default.k8s.local.", "AAAA"), q("api.default.k8s.local.", "A")})}},
       dns_reply("NOERROR", "QR RD", qs({q("web.default.k8s.local.", "AAAA"), q("api.default.k8s.local.", "A")}),
             Json::array())},
      {"a query with OPT gets a reply without", {{"questions", qs({q("web.default.k8s.local.", "A")})}, {"edns", true}},
       dns_reply("NOERROR", "QR RD", qs({q("web.default.k8s.local.", "A")}), kDnsWebAnswer)},
      {"bytes that do not decode", {{"raw", "00ff01"}}, nullptr},
      {"a response", {{"questions", qs({q("web.default.k8s.local.", "A")})}, {"qr", true}}, nullptr},
      {"NOTIFY", {{"questions", qs({q("web.default.k8s.local.", "A")})}, {"opcode", "NOTIFY"}}, nullptr},
      {"UPDATE", {{"questions", qs({q("web.default.k8s.local.", "A")})}, {"opcode", "UPDATE"}}, nullptr},
      {"served again after the dropped ones", {{"questions", qs({q("web.default.k8s.local.", "A")})}},
       dns_reply("NOERROR", "QR RD", qs({q("web.default.k8s.local.", "A")}), kDnsWebAnswer)},
  };
  Json queries = Json::array();
  for (const Case& c : cases) queries.push_back(c.query);
  const std::vector<Json> replies = probe_dns(r.port, queries, 1.0);
  ASSERT_EQ(replies.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(replies[i], cases[i].expected) << cases[i].name;
}

TEST(DnsResponder, DigAndKdigReadItsAnswers) {
  DnsTestResponder r;
  EXPECT_EQ(dig_short(r.port, "web.default.k8s.local"), "127.0.0.1\n");
  EXPECT_EQ(dig_short(r.port, "Web.Default.K8s.Local."), "127.0.0.1\n");
  EXPECT_EQ(dig_short(r.port, "web.default.k8s.local", "AAAA"), "");
  const std::string port = std::to_string(r.port);
  const std::string full = local_domain_proxy::test_support::run_command(
      "kdig +retry=0 +timeout=2 @127.0.0.1 -p " + port + " web.default.k8s.local A");
  EXPECT_NE(full.find("status: NOERROR"), std::string::npos) << full;
  EXPECT_NE(full.find("web.default.k8s.local.\t60\tIN\tA\t127.0.0.1"), std::string::npos) << full;
  EXPECT_NE(full.find("Flags: qr rd;"), std::string::npos) << full;
  const std::string missing = local_domain_proxy::test_support::run_command(
      "kdig +retry=0 +timeout=2 @127.0.0.1 -p " + port + " db.default.k8s.local A");
  EXPECT_NE(missing.find("status: NXDOMAIN"), std::string::npos) << missing;
}

TEST(DnsResponder, TheSuffixTestComparesNamesWithoutTheirFinalDot) {
  {
    // An empty suffix lets every name through to the table.
    DnsTestResponder r("", "db.example.org");
    EXPECT_TRUE(answers(r.port, "db.example.org"));
  }
  {
    DnsTestResponder r("k8s.local.", "web.default.k8s.local");
    EXPECT_FALSE(answers(r.port, "web.default.k8s.local"));
  }
}

TEST(DnsService, StartsOnDemandOnceAndStopsWithTheLastName) {
  RuntimeThread runtime;
  DnsService service(unused_udp_port());
  EXPECT_FALSE(runtime.run(service.is_running()));
  runtime.run(service.stop_server());  // nothing to stop: at once
  runtime.run(service.register_name("k8s.local", "f1", "web.default.k8s.local"));
  runtime.run(service.register_name("k8s.local", "f2", "web.default.k8s.local"));
  runtime.run(service.ensure_running());
  const auto first = runtime.run(service.listening_port());
  runtime.run(service.ensure_running());
  EXPECT_EQ(runtime.run(service.listening_port()), first) << "a second start does not rebind";
  runtime.run(service.unregister_name("f1"));
  EXPECT_TRUE(answers(*first, "web.default.k8s.local")) << "the other forward still holds the name";
  runtime.run(service.unregister_name("f2"));
  EXPECT_FALSE(runtime.run(service.is_running()));
  EXPECT_FALSE(runtime.run(dns_service_snapshot(service)));
  EXPECT_NO_THROW(HeldUdpPort{*first}) << "the socket is closed";
}

TEST(DnsService, AHeldPortFailsTheStartWithTheSystemsText) {
  RuntimeThread runtime;
  HeldUdpPort held;
  DnsService service(held.port());
  runtime.run(service.register_name("k8s.local", "f1", "web.default.k8s.local"));
  try {
    runtime.run(service.ensure_running());
    ADD_FAILURE() << "bound a held port";
  } catch (const std::system_error& e) {
    EXPECT_STREQ(e.what(), "Address already in use");
  }
  EXPECT_FALSE(runtime.run(service.is_running()));
  held.release();
  runtime.run(service.ensure_running());
  EXPECT_TRUE(answers(held.port(), "web.default.k8s.local"));
  runtime.run(service.stop_server());
}

}  // namespace
}  // namespace tidewharf::gui::services
