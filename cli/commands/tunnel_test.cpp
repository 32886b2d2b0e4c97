/*
 * Checks how tunnel records become cells, tables and progress lines, all without a daemon. The two
 * helpers build records with fixed addresses and ports, so a test varies only the name, the pid
 * and the flags it is about.
 */
#include "cli/commands/tunnel.hpp"

#include <gtest/gtest.h>

#include "cli/output/cells.hpp"

namespace tidewharf::cli::commands {
namespace {

// The reason and the flag are set independently, so a test can make them disagree.
ipc::TunnelTarget target(std::optional<std::string> name, std::optional<ipc::TunnelIneligibleReason> reason,
                         bool eligible) {
  return {"LOCALHOST", "abc123", std::move(name), "127.0.0.1", 8080, 80, "tcp", eligible, reason};
}

ipc::TunnelInfo info(std::optional<std::string> name, std::optional<std::uint32_t> pid, bool managed) {
  return {"id", "LOCALHOST", "abc123", std::move(name), "0.0.0.0", 443, 8443, "https://a.trycloudflare.com",
          pid,  "t",         managed};
}

TEST(TunnelTable, CellsAndAlignment) {
  using R = ipc::TunnelIneligibleReason;
  // The flag is false but no reason is given, and the status still reads "eligible".
  EXPECT_EQ(tunnel_target_row(target("web", std::nullopt, false)),
            (output::Row{"LOCALHOST", "web", "127.0.0.1", "8080", "80", "tcp", "eligible"}));
  EXPECT_EQ(tunnel_target_row(target(std::nullopt, R::NonLoopbackTcpDockerHost, true))[1], "abc123");
  EXPECT_EQ(tunnel_target_row(target("", R::NonLoopbackTcpDockerHost, true))[6], "NonLoopbackTcpDockerHost");
  // An empty name is kept and not replaced by the id.
  EXPECT_EQ(tunnel_target_row(target("", std::nullopt, true))[1], "");
  EXPECT_EQ(tunnel_info_row(info("web", 0, true)),
            (output::Row{"LOCALHOST", "web", "0.0.0.0", "443", "8443", "https://a.trycloudflare.com", "0", "true"}));
  EXPECT_EQ(tunnel_info_row(info(std::nullopt, std::nullopt, false))[6], "-");

  // The accented name has 7 characters but 9 bytes in UTF-8. Padding by bytes would leave its row
  // two characters short of the others.
  const std::string table = render_tunnel_table(
      kTunnelTargetHeadings, {tunnel_target_row(target("wébsïte", std::nullopt, true)),
                              tunnel_target_row(target("x", R::Udp, false))});
  std::vector<std::string> lines;
  // Splits at line feeds and keeps the rest as the last line. A final line break would add an
  // empty fifth line, so the count of four also shows that there is none.
  for (std::size_t start = 0, end; start <= table.size(); start = end + 1) {
    end = table.find('\n', start);
    if (end == std::string::npos) end = table.size();
    lines.push_back(table.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << table;
  EXPECT_EQ(lines[0].rfind("HOST       CONTAINER  BIND", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("---------  ---------  ---------", 0), 0u) << lines[1];
  for (const auto& line : lines) EXPECT_EQ(output::char_count(line), output::char_count(lines[0])) << line;
  // "eligible" in the row above makes the column 8 wide, which leaves five spaces after "Udp".
  EXPECT_TRUE(lines[3].ends_with("Udp     ")) << lines[3];  // the last column is padded too
}

TEST(TunnelProgressLines, OnePerFrameKind) {
  using P = ipc::TunnelInstallProgress;
  // A total of 0 and a missing total are separate cases: the first still prints both numbers.
  const std::vector<std::pair<P, std::string>> install = {
      {P::resolving_release(), "resolving cloudflared release"},
      {P::downloading({10, 0}), "downloading cloudflared 10/0 bytes"},
      {P::downloading({10, std::nullopt}), "downloading cloudflared 10 bytes"},
      {P::verifying(), "verifying cloudflared checksum"},
      {P::extracting(), "extracting cloudflared"},
      {P::completed({"/b/cloudflared", "2024.1.0"}), "installed /b/cloudflared (2024.1.0)"},
      {P::completed({"/b/cloudflared", std::nullopt}), "installed /b/cloudflared"},
  };
  for (const auto& [item, line] : install) EXPECT_EQ(tunnel_install_line(item), line);

  using C = ipc::TunnelCreateProgress;
  // Single spaces of padding would break this match: the cells are only joined. The id appears
  // because no name is set.
  const std::string row = "LOCALHOST  abc123  0.0.0.0  443  8443  https://a.trycloudflare.com  7  true";
  EXPECT_EQ(tunnel_create_line(C::active(info(std::nullopt, 7, true))), row);
  EXPECT_EQ(tunnel_create_line(C::already_active(info(std::nullopt, 7, true))), row);
  // These items report steps without a finished tunnel to show, so they must stay silent.
  for (const C& quiet : {C::resolving_targets(1), C::installing(), C::starting({"h", "ip", 1, 2}), C::completed(0)}) {
    EXPECT_EQ(tunnel_create_line(quiet), std::nullopt);
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
