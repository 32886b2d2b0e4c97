/*
 * Pins the exact wording of forward errors and the reason that classification derives from each.
 * The first test compares whole strings, so a changed prefix, separator or space in a message
 * fails it; it also checks the status JSON, the target format and the copy made for a new socket
 * path. The second runs a table of errors through classify_forward_error.
 */
#include "forward/error.hpp"

#include <gtest/gtest.h>

#include "forward/classify.hpp"
#include "forward/status.hpp"

namespace tidewharf::forward {
namespace {

using K = SshForwardError::Kind;

TEST(SshForwardError, DisplayTexts) {
  EXPECT_STREQ(SshForwardError::host_key_mismatch({"ssh-ed25519", "F1"}, {"ssh-rsa", "F2"}).what(),
               "ssh host key mismatch: expected ssh-ed25519 F1, got ssh-rsa F2");
  EXPECT_STREQ(SshForwardError::host_key_untrusted({"ssh-ed25519", "F"}).what(), "untrusted ssh host key: ssh-ed25519 F");
  EXPECT_STREQ(SshForwardError::anyhow("plain").what(), "plain");
  EXPECT_STREQ(SshForwardError::local_port_not_available(30000).what(), "Local port not available: 30000");
  EXPECT_STREQ(SshForwardError::simple(K::ChannelOpenFailed).what(), "Failed to open channel");
  EXPECT_STREQ(SshForwardError::lock_error("busy").what(), "Failed to acquire lock: busy");
  EXPECT_EQ(status_json(SshForwardStatus::Forwarding), R"({"status":"forwarding"})");
  ipc::RemoteClientConfig config;
  config.username = "root";
  config.address = "10.0.0.5";
  config.port = 22;
  EXPECT_EQ(format_ssh_target(config), "root@10.0.0.5:22");
  // The leading space has to survive: the path is stored as given, without trimming. The username
  // check shows that a setting not named in the call carries over from config.
  const auto moved = with_socket_path(config, " /x.sock", true);
  EXPECT_EQ(moved.socket_path, " /x.sock");
  EXPECT_TRUE(moved.socket_path_explicit);
  EXPECT_EQ(moved.username, "root");
}

TEST(SshForwardError, FailureReasonsComeFromKinds) {
  using R = core::host_resolver::UnreachableReason;
  const auto io = [](std::errc e) { return std::make_error_code(e); };
  struct Case {
    SshForwardError error;
    R reason;
  };
  // Rows sharing the text "x" differ only in client kind or error code, so the reason cannot come
  // from the text. Kind Other with connection_refused gives ConnectionRefused, while "protocol"
  // with neither kind nor code gives Other. An I/O permission_denied counts as failed
  // authentication.
  const std::vector<Case> cases = {
      {SshForwardError::simple(K::AuthenticationFailed), R::AuthenticationFailed},
      {SshForwardError::ssh_error("x", SshClientErrorKind::NoAuthMethod), R::AuthenticationFailed},
      {SshForwardError::io_error(io(std::errc::permission_denied)), R::AuthenticationFailed},
      {SshForwardError::simple(K::ConnectionTimeout), R::TimedOut},
      {SshForwardError::ssh_error("x", SshClientErrorKind::Timeout), R::TimedOut},
      {SshForwardError::simple(K::ConnectionRefused), R::ConnectionRefused},
      {SshForwardError::ssh_error("x", SshClientErrorKind::Other, io(std::errc::connection_refused)),
       R::ConnectionRefused},
      {SshForwardError::ssh_error("x", SshClientErrorKind::Other, io(std::errc::network_unreachable)),
       R::NetworkUnreachable},
      {SshForwardError::io_error(io(std::errc::host_unreachable)), R::NetworkUnreachable},
      {SshForwardError::simple(K::ChannelOpenFailed), R::Other},
      {SshForwardError::ssh_error("protocol"), R::Other},
      {SshForwardError::host_key_untrusted({"a", "b"}), R::Other},
  };
  // EXPECT_EQ lets the loop go on after a bad row, and debug() shows which error it was.
  for (const auto& c : cases) EXPECT_EQ(classify_forward_error(c.error), c.reason) << c.error.debug();
}

}  // namespace
}  // namespace tidewharf::forward
