/*
 * Checks the URL rewriting and the local-host test with tables of addresses; a failing row prints
 * the address that caused it.
 */
#include "core/host_resolver/tcp_address.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::host_resolver {
namespace {

TEST(TcpAddress, Normalisation) {
  struct Case {
    const char* address;
    const char* url;
  } cases[] = {
      {"tcp://10.0.0.5:2375", "http://10.0.0.5:2375"},
      {"10.0.0.5:2375", "http://10.0.0.5:2375"},
      {"https://nas:2376", "https://nas:2376"},
      {"http://", "http://"},
      {"", "http://"},
      {"TCP://x:1", "http://TCP://x:1"},
      {"tcp:/x:1", "http://tcp:/x:1"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_tcp_host_url(c.address), c.url) << c.address;
}

TEST(TcpAddress, LocalHosts) {
  for (const char* local : {"tcp://127.0.0.1:2375", "127.1.2.3:2375", "localhost", "LocalHost:2375",
                            "http://user@localhost:1/x", "tcp://[::1]:2375", "tcp://[::1]", "[::1]:2375",
                            "https://[0:0:0:0:0:0:0:1]:2376"}) {
    EXPECT_TRUE(url_host_is_local(local)) << local;
  }
  for (const char* remote : {"10.0.0.5:2375", "localhost.example:2375", "[fe80::1]:1", "tcp://[::2]:2375",
                             "[::1", "[]:1", "", "nas", "localhost:99999", "128.0.0.1"}) {
    EXPECT_FALSE(url_host_is_local(remote)) << remote;
  }
}

}  // namespace
}  // namespace tidewharf::core::host_resolver
