/*
 * Runs the registry client against scripted HTTP servers on loopback that play the token service,
 * the registry and a redirect. The fixture points the settings at two of them; the tests then look
 * up digests through digest_or_error or a source of their own, and several read the recorded raw
 * requests to see which server was sent which login. Reading Retry-After and turning an answer
 * into an error are checked without a server.
 */
#include "core/image_upgrade/registry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "testing/async.hpp"
#include "testing/scripted_http_server.hpp"

namespace tidewharf::core::image_upgrade {
namespace {

using registry_http::RegistryHttpResponse;
using testing::ScriptedHttpServer;

std::string loopback(const ScriptedHttpServer& server) { return "127.0.0.1:" + std::to_string(server.port()); }

// The digest, or the error's kind and text.
std::string digest_or_error(const RegistryClientSettings& settings, const std::string& image,
                            std::optional<ipc::RegistryCredentialParams> credential) {
  const auto ref = parse_image_reference(image, settings.names);
  const HttpRegistryDigestSource source(settings);
  try {
    return testing::run_async(source.manifest_digest(ref.registry, ref.repository, ref.reference, credential));
  } catch (const RegistryError& e) {
    // The kind's number is the index, so these names must stand in the order of
    // RegistryError::Kind's enumerators. A rate limit reads "rate limited: rate limited", the kind
    // first and then what().
    const char* kinds[] = {"rate limited", "http", "message"};
    return std::string(kinds[static_cast<int>(e.kind())]) + ": " + e.what();
  }
}

// The line breaks on both sides make this match a whole header line: "Authorization: Bearer tk" is
// not found in a request that sends a longer token. The request line has no break before it and
// cannot be matched.
bool has_line(const std::string& request, const std::string& line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(RegistryDigest, RetryAfterAndErrorsOfNonSuccessAnswers) {
  // Blanks around the count and one plus sign are accepted, and the count must fit 64 unsigned
  // bits: 18446744073709551615 is read, one more gives nothing. A date, a fraction, an empty value
  // and a missing header also give nothing, so callers cannot tell these apart.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::uint64_t>>> retry_after = {
      {"60", 60}, {" 60 ", 60}, {"+60", 60}, {"18446744073709551615", UINT64_MAX}, {"18446744073709551616", {}},
      {"-1", {}}, {"1.5", {}},  {"", {}},    {"Wed, 21 Oct 2026 07:28:00 GMT", {}}, {"++1", {}}, {std::nullopt, {}}};
  for (const auto& [value, seconds] : retry_after) EXPECT_EQ(parse_retry_after_seconds(value), seconds) << *value;

  // 429 and 503 become RateLimited with a fixed text whether or not seconds could be read, while
  // 401 and 999 become Message with status, reason and body. In the third case the bytes after the
  // 6 are not ASCII, and the header must yield no seconds rather than 6.
  struct Case {
    unsigned status;
    std::string retry_after;
    std::string body;
    RegistryError::Kind kind;
    std::optional<std::uint64_t> seconds;
    std::string text;
  } cases[] = {
      {429, "120", "busy", RegistryError::Kind::RateLimited, 120, "rate limited"},
      {503, "", "down", RegistryError::Kind::RateLimited, std::nullopt, "rate limited"},
      {429, "6\xc3\xa9", "", RegistryError::Kind::RateLimited, std::nullopt, "rate limited"},
      {401, "", R"({"errors":[]})", RegistryError::Kind::Message, std::nullopt,
       R"(Token request returned 401 Unauthorized: {"errors":[]})"},
      {999, "", "x", RegistryError::Kind::Message, std::nullopt, "Token request returned 999 <unknown status code>: x"},
  };
  for (const auto& c : cases) {
    RegistryHttpResponse response{.status = c.status, .body = c.body};
    if (!c.retry_after.empty()) response.headers.emplace_back("Retry-After", c.retry_after);
    const auto e = registry_error_from_response("Token request", response);
    EXPECT_EQ(e.kind(), c.kind) << c.status;
    EXPECT_EQ(e.retry_after_seconds(), c.seconds) << c.status;
    EXPECT_EQ(std::string(e.what()), c.text);
  }
}

// The public registry's path against a token and a registry stand-in.
class PublicRegistryPath : public ::testing::Test {
 protected:
  PublicRegistryPath() {
    settings_.names.api_host = loopback(registry_);
    settings_.names.api_scheme = "http://";
    settings_.names.short_domain = "hub.stand-in";
    settings_.names.token_service_url = "http://" + loopback(token_) + "/token";
    settings_.names.token_service = "registry.stand-in";
  }
  ScriptedHttpServer token_{200, "application/json", R"({"token":"tk","expires_in":300})"};
  ScriptedHttpServer registry_{200, "text/plain", "", "Docker-Content-Digest: sha256:feed\r\n"};
  RegistryClientSettings settings_;
};

TEST_F(PublicRegistryPath, TokenThenHeadWithTheBearerAloneAndTheLoginOnlyOnTheTokenRequest) {
  EXPECT_EQ(digest_or_error(settings_, "team/app:1", std::nullopt), "sha256:feed");
  EXPECT_EQ(digest_or_error(settings_, "hub.stand-in/nginx", ipc::RegistryCredentialParams{"u", "cA==", ""}),
            "sha256:feed");
  const auto tokens = token_.requests();
  const auto heads = registry_.requests();
  ASSERT_EQ(tokens.size(), 2u);
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_TRUE(tokens[0].starts_with(
      "GET /token?service=registry.stand-in&scope=repository%3Ateam%2Fapp%3Apull HTTP/1.1\r\n"))
      << tokens[0];
  EXPECT_EQ(tokens[0].find("Authorization"), std::string::npos) << tokens[0];
  EXPECT_NE(tokens[1].find("scope=repository%3Anginx%3Apull"), std::string::npos) << "the short name dropped" << tokens[1];
  EXPECT_TRUE(has_line(tokens[1], "Authorization: Basic dTpw")) << "the Base64 secret is sent decoded";
  // The login must stop at the token service; the registry may see the token it gave out and
  // nothing of the user's secret.
  for (const auto& head : heads) {
    EXPECT_TRUE(has_line(head, "Authorization: Bearer tk")) << head;
    EXPECT_EQ(head.find("Basic"), std::string::npos) << head;
  }
  EXPECT_TRUE(heads[0].starts_with("HEAD /v2/team/app/manifests/1 HTTP/1.1\r\n")) << heads[0];
}

TEST_F(PublicRegistryPath, ALookAlikeOfTheShortNameGetsItsOwnLoginAndNoToken) {
  ScriptedHttpServer other(200, "text/plain", "", "Docker-Content-Digest: sha256:other\r\n");
  // The short name now equals the other server's host without its port. A comparison that ignored
  // the port or accepted a prefix would take that server for the public registry and ask the token
  // service first.
  settings_.names.short_domain = "127.0.0.1";
  const HttpRegistryDigestSource source(settings_);
  EXPECT_EQ(testing::run_async(source.manifest_digest("http://" + loopback(other), "app", "latest",
                                                      ipc::RegistryCredentialParams{"u", "p", ""})),
            "sha256:other");
  EXPECT_TRUE(token_.requests().empty());
  const auto heads = other.requests();
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_TRUE(has_line(heads[0], "Authorization: Basic dTpw")) << heads[0];
}

TEST_F(PublicRegistryPath, FailuresOfEitherRequest) {
  // Each case replaces one server and leaves the other working; token_fails tells which. The
  // expected text is a prefix, so the JSON decoder's own words stay open, and the 404 text ends at
  // the colon because an answer to HEAD carries no body.
  struct Case {
    int status;
    std::string head;
    std::string body;
    bool token_fails;
    std::string expected;
  } cases[] = {
      {429, "Retry-After: 60\r\n", "", true, "rate limited: rate limited"},
      {503, "", "", false, "rate limited: rate limited"},
      {401, "", R"({"details":"no"})", true, R"(message: Token request returned 401 Unauthorized: {"details":"no"})"},
      {200, "", "not json", true, "http: error decoding response body: "},
      {200, "", R"({"access":"x"})", true, "http: error decoding response body: "},
      {200, "", "", false, "message: Missing Docker-Content-Digest header"},
      {404, "", "gone", false, "message: Registry returned 404 Not Found: "},
  };
  for (const auto& c : cases) {
    ScriptedHttpServer failing(c.status, "application/json", c.body, c.head);
    auto settings = settings_;
    (c.token_fails ? settings.names.token_service_url : settings.names.api_host) =
        c.token_fails ? "http://" + loopback(failing) + "/token" : loopback(failing);
    const auto got = digest_or_error(settings, "team/app", std::nullopt);
    EXPECT_TRUE(got.starts_with(c.expected)) << c.status << " " << c.body << ": " << got;
  }
}

TEST(RegistryDigest, RedirectsOnlyOverHttpsAndWithoutTheLoginToAnotherPort) {
  ScriptedHttpServer target(200, "text/plain", "", "Docker-Content-Digest: sha256:moved\r\n");
  // Both servers share the loopback address and differ in port alone, so this checks that a change
  // of port is enough to drop the login.
  ScriptedHttpServer redirect(307, "text/plain", "",
                              "Location: http://" + loopback(target) + "/v2/app/manifests/latest\r\n");
  // The reference names https; the stand-ins speak plain HTTP.
  const auto plain = [&](RegistryClientSettings settings) {
    const HttpRegistryDigestSource source(std::move(settings));
    try {
      return testing::run_async(source.manifest_digest("http://" + loopback(redirect), "app", "latest",
                                                       ipc::RegistryCredentialParams{"u", "p", ""}));
    } catch (const RegistryError& e) {
      EXPECT_EQ(e.kind(), RegistryError::Kind::Http) << e.what();
      return std::string("refused");
    }
  };
  // With default settings the redirect's http target is refused and the lookup ends in an Http
  // error.
  EXPECT_EQ(plain({}), "refused");
  EXPECT_TRUE(target.requests().empty()) << "a redirect to plain HTTP is not followed";

  RegistryClientSettings widened;
  widened.http.redirect_protocols = "http,https";
  EXPECT_EQ(plain(widened), "sha256:moved");
  ASSERT_EQ(target.requests().size(), 1u);
  EXPECT_EQ(target.requests()[0].find("Authorization"), std::string::npos) << target.requests()[0];
  // The redirecting server was asked in both runs; back() is the second one, which shows the login
  // did go to the server it was meant for.
  EXPECT_TRUE(has_line(redirect.requests().back(), "Authorization: Basic dTpw"));
}

}  // namespace
}  // namespace tidewharf::core::image_upgrade
