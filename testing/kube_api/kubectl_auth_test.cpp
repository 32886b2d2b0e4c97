/*
 * Checks which credentials and certificate settings let kubectl in, by running the same small read
 * through different kubeconfig files. The refusals are matched on kubectl's own error text, which
 * tells a rejected login from a failed TLS check.
 */
#include <gmock/gmock.h>

#include "testing/kube_api/kubectl_fixture.hpp"

namespace tidewharf::testing::kube_api {
namespace {

using ::testing::HasSubstr;

using KubectlAuth = KubectlTest;

TEST_F(KubectlAuth, EveryKubeconfigReachesTheServer) {
  for (const char* way :
       {"token", "token-data", "cert", "cert-data", "tls-server-name", "insecure"}) {
    EXPECT_EQ(kubectl_ok({"get", "ns", "default", "-o", "name"}, way), "namespace/default\n")
        << way;
  }
  // The fixture keeps a KUBECONFIG that is passed in, so the empty way is not used here. kubectl
  // merges the files of a colon-separated list, joining the cluster of one with the user of the
  // other.
  auto split = kubectl({"get", "ns", "default", "-o", "name"}, "",
                       {{"KUBECONFIG", standin_.kubeconfig("split-cluster").string() + ":" +
                                           standin_.kubeconfig("split-user").string()}});
  EXPECT_EQ(split.out, "namespace/default\n") << split.err;
}

TEST_F(KubectlAuth, RefusedCredentialsAndTheWrongAuthority) {
  auto wrong_token = kubectl({"get", "ns"}, "wrong-token");
  EXPECT_NE(wrong_token.exit_code, 0);
  EXPECT_THAT(wrong_token.err,
              HasSubstr("error: You must be logged in to the server (Unauthorized)"));

  auto wrong_ca = kubectl({"get", "ns"}, "wrong-ca");
  EXPECT_NE(wrong_ca.exit_code, 0);
  EXPECT_THAT(wrong_ca.err, HasSubstr("x509: certificate signed by unknown authority"));

  // A token added through control logs its user in.
  standin_.add_token("extra-token-for-the-test", "viewer", {"viewers"});
  // The flag overrides the token in the file, so success under the wrong-token config shows that
  // the added token was the one used.
  auto run = kubectl({"--token=extra-token-for-the-test", "get", "ns", "default", "-o", "name"},
                     "wrong-token");
  EXPECT_EQ(run.out, "namespace/default\n") << run.err;
}

}  // namespace
}  // namespace tidewharf::testing::kube_api
