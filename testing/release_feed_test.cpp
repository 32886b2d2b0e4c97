/*
 * Fetches from a live feed with the curl program, so TLS, body framing and redirects are checked
 * by an independent client, then compares the feed's own log with what was fetched.
 */
#include "testing/release_feed.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testing/run_command.hpp"

namespace tidewharf::testing {
namespace {

// What curl prints for one GET: the status, then the body.
std::string curl_get(const ReleaseFeed& feed, const std::string& url, const std::string& options = {}) {
  // The -w text follows the body: a newline, the status and the byte count, as in "down\n500 4".
  // The options come after the first --cacert, so another one among them replaces it.
  const std::string command = "curl -s --cacert " + feed.ca_file().string() + " " + options +
                              " -w '\\n%{http_code} %{size_download}' '" + url + "'";
  return run_command(command);
}

TEST(ReleaseFeed, AnswersCurlOverHttpsWithEachBodyForm) {
  ReleaseFeed feed;
  const std::string body(200 * 1024, 'b');
  feed.route("/sized", {.body = body});
  feed.route("/chunked", {.body = body, .form = FeedAnswer::Form::Chunked});
  feed.route("/trickled", {.body = "abcdef", .form = FeedAnswer::Form::Trickled, .chunk_size = 2,
                           .pause = std::chrono::milliseconds(10)});
  feed.route("/moved", {.status = 302, .location = feed.asset_base() + "/sized"});
  feed.route("/broken", {.status = 500, .body = "down"});
  const std::string size = std::to_string(body.size());
  EXPECT_EQ(curl_get(feed, feed.web_base() + "/sized"), body + "\n200 " + size);
  EXPECT_EQ(curl_get(feed, feed.asset_base() + "/chunked"), body + "\n200 " + size);
  EXPECT_EQ(curl_get(feed, feed.web_base() + "/trickled"), "abcdef\n200 6");
  EXPECT_EQ(curl_get(feed, feed.web_base() + "/moved", "-L"), body + "\n200 " + size);
  EXPECT_EQ(curl_get(feed, feed.web_base() + "/broken"), "down\n500 4");
  EXPECT_EQ(curl_get(feed, feed.web_base() + "/nothing"), "{}\n404 2");
  // Without the run's authority the certificate is refused.
  EXPECT_EQ(curl_get(feed, feed.web_base() + "/sized", "--cacert /dev/null"), "\n000 0");
  const auto log = feed.requests();
  // Six answered fetches plus one followed redirect make seven; the refused handshake sends no
  // request.
  ASSERT_GE(log.size(), 7u);
  EXPECT_EQ(log[0], feed.web_host() + " /sized");
  EXPECT_EQ(log[1], feed.asset_host() + " /chunked");
  // With -L curl asks twice: entry 3 is /moved on the web listener, entry 4 its target on the
  // asset listener.
  EXPECT_EQ(log[4], feed.asset_host() + " /sized");
}

}  // namespace
}  // namespace tidewharf::testing
