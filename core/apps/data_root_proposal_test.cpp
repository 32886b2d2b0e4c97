/*
 * Checks the proposed folder for each connection kind, with a trailing slash on the home folder, a
 * home of "/", and a missing login user.
 */
#include "core/apps/data_root_proposal.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tidewharf::core::apps {
namespace {

using Kind = host_resolver::DockerClient::Kind;

TEST(DataRootProposal, ByConnectionKind) {
  EXPECT_EQ(proposed_apps_data_root(Kind::Local, "/home/ann", std::nullopt), "/home/ann/tidewharf/appdata");
  EXPECT_EQ(proposed_apps_data_root(Kind::Wsl2, "/root/", std::nullopt), "/root/tidewharf/appdata");
  EXPECT_EQ(proposed_apps_data_root(Kind::Local, "/", std::nullopt), "/tidewharf/appdata");
  // Over TCP both the home folder and the user are ignored.
  EXPECT_EQ(proposed_apps_data_root(Kind::Tcp, "/home/ann", std::string("x")), "/opt/tidewharf/appdata");
  // The user root gets /home/root like any other name, not /root.
  EXPECT_EQ(proposed_apps_data_root(Kind::Remote, "/home/ann", std::string("root")), "/home/root/tidewharf/appdata");
  EXPECT_THROW((void)proposed_apps_data_root(Kind::Remote, "/home/ann", std::nullopt), std::invalid_argument);
}

}  // namespace
}  // namespace tidewharf::core::apps
