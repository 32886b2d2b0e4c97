/*
 * Exercises the bind mount and port functions on JSON built in place, without an engine. Inputs
 * that must be dropped sit beside ones that must be kept, so the expected lists pin both the
 * filtering and the numbering or order of what remains.
 */
#include "core/backup/bind_mounts.hpp"

#include <gtest/gtest.h>

namespace tidewharf::core::backup {
namespace {

using ipc::BindMountKind;
using nlohmann::json;

// Option names are case-sensitive, so "RO" does not make a mount read-only. An empty path on
// either side still parses; only a spec without a colon gives none.
TEST(BindSpec, PathsAndReadOnlyOption) {
  struct Case {
    const char* spec;
    std::optional<BindSpec> want;
  };
  const Case cases[] = {
      {"/a:/b:ro", BindSpec{"/a", "/b", true}},   {"/a:/b:z,ro", BindSpec{"/a", "/b", true}},
      {"/a:/b:rw:ro", BindSpec{"/a", "/b", true}}, {"/a:/b", BindSpec{"/a", "/b", false}},
      {"/a:/b:rw", BindSpec{"/a", "/b", false}},   {"/a:/b:RO", BindSpec{"/a", "/b", false}},
      {"/a:", BindSpec{"/a", "", false}},          {":/a", BindSpec{"", "/a", false}},
      {"/a", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_bind_spec(c.spec), c.want) << c.spec;
}

TEST(BindMountDiscovery, NumbersAcceptedEntriesOfBindsThenMounts) {
  const json container = {{"HostConfig",
                           {{"Binds", {"/srv/a:/a", "data:/b", "/srv/c:/c:ro", 42, "/srv/d", "/srv/x:/x"}},
                            {"Mounts",
                             {{{"Type", "BIND"}, {"Source", "/srv/e"}, {"Target", "/e"}, {"ReadOnly", true}},
                              {{"Type", "volume"}, {"Source", "/var/lib/v"}, {"Target", "/v"}},
                              {{"Type", "bind"}, {"Source", "/srv/f"}},
                              {{"Type", "bind"}, {"Source", "/srv/g"}, {"Target", ""}, {"ReadOnly", "true"}}}}}}};
  // The third argument of the walk through Binds is the exclusion: "/srv/x" is absolute and well
  // formed, and drops out only because it is named here.
  auto found = collect_bind_mounts_from_inspect(container, {"/srv/x"});
  // Two of the six Binds survive: a volume name, a number, a spec without a colon and the excluded
  // source fall away. Of the Mounts, the volume and "/srv/f", which has no Target, are dropped, so
  // "/srv/e" continues at index 2. "/srv/g" keeps its empty target, and its ReadOnly is false
  // because the document holds a string.
  const std::vector<BindMountEntry> want = {
      {"/srv/a", "/a", 0, false}, {"/srv/c", "/c", 1, true}, {"/srv/e", "/e", 2, true}, {"/srv/g", "", 3, false}};
  EXPECT_EQ(found.entries, want);
  EXPECT_EQ(found.binds_count, 2u);

  // A null Binds is treated like an empty list.
  auto none = collect_bind_mounts_from_inspect({{"HostConfig", {{"Binds", nullptr}}}}, {});
  EXPECT_TRUE(none.entries.empty());
  EXPECT_EQ(none.binds_count, 0u);
}

TEST(BindMountClass, KindFirstThenSocketSystemPathsAndConfig) {
  struct Case {
    const char* path;
    BindMountKind kind;
    std::optional<std::string> want;
  };
  // Several rows satisfy more than one rule and so fix the order of the checks: "/proc/x" as a
  // file is "file-mount", and the socket under "/var/run" is "docker-socket". "/process" and
  // "/etc/localtime.bak" show that system paths match by whole component and config files by full
  // name.
  const Case cases[] = {
      {"/proc", BindMountKind::Directory, "system-path"},
      {"/proc/sys", BindMountKind::Directory, "system-path"},
      {"/var/run/x", BindMountKind::Directory, "system-path"},
      {"/process", BindMountKind::Directory, std::nullopt},
      {"/etc", BindMountKind::Directory, std::nullopt},
      {"/home/u/docker.sock.bak", BindMountKind::Directory, "docker-socket"},
      {"/var/run/docker.sock", BindMountKind::Directory, "docker-socket"},
      {"/var/run/docker.sock", BindMountKind::Other, "non-regular"},
      {"/etc/localtime", BindMountKind::Directory, "system-config"},
      {"/etc/localtime.bak", BindMountKind::Directory, std::nullopt},
      {"/proc/x", BindMountKind::File, "file-mount"},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_bind_mount_source(c.path, c.kind), c.want) << c.path;
}

// The read-only flag is fixed at false, so a preview that reports true can only have taken it from
// the container.
ArchiveBindMountBackupInfo record(std::uint32_t index, std::string host, std::string target, bool included,
                                  BindMountKind kind = BindMountKind::Directory, std::uint64_t size = 0) {
  return {index, std::move(host), std::move(target), false, kind, included, size, included ? "ok" : "skipped:user"};
}

TEST(BindMountPreviews, MatchManifestRecordsAndNumberTheRest) {
  ArchiveBackupManifest manifest;
  // The "/old" record matches no mount of the container, and index 3 is the highest, so new
  // numbers must start at 4.
  manifest.bind_mounts = {record(0, "/old", "/o", true), record(3, "/srv/b", "/b", true, BindMountKind::File, 7),
                          record(3, "/srv/b", "/b", true, BindMountKind::Directory, 9)};  // the later one wins
  manifest.volumes = {{"vol", "ok", 0}};
  const json container = {{"HostConfig", {{"Binds", {"/srv/a:/a", "/srv/b:/b:ro", "vol:/v", "/srv/c:/c"}}}}};
  auto built = build_bind_mount_previews(container, manifest, {"bind_mounts/3.tar.gz"});
  ASSERT_EQ(built.previews.size(), 3u);
  // Four Binds are listed, but "vol:/v" is a volume and is not counted.
  EXPECT_EQ(built.binds_count, 3u);
  // Mounts "/srv/a" and "/srv/c" have no record and take 4 and 5, while "/srv/b" between them
  // keeps its recorded 3.
  EXPECT_EQ(built.previews[0].index, 4u);
  EXPECT_EQ(built.previews[1].index, 3u);
  EXPECT_EQ(built.previews[2].index, 5u);
  EXPECT_EQ(built.previews[1].size_bytes, 9u);
  EXPECT_TRUE(built.previews[1].has_data);
  EXPECT_TRUE(built.previews[1].read_only);  // from the container, not the manifest
  EXPECT_FALSE(built.previews[0].has_data);
  EXPECT_EQ(tidewharf::json::to_value(built.previews[0].target_probe),
            json({{"path", "/srv/a"}, {"result", {{"result", "unknown"}, {"reason", "Not checked yet"}}}}));

  // Takes away one condition of has_data at a time: first the record is not included though the
  // archive entry exists, then it is included but the entry is absent.
  manifest.bind_mounts = {record(3, "/srv/b", "/b", false)};
  EXPECT_FALSE(build_bind_mount_previews(container, manifest, {"bind_mounts/3.tar.gz"}).previews[1].has_data);
  manifest.bind_mounts = {record(3, "/srv/b", "/b", true)};
  EXPECT_FALSE(build_bind_mount_previews(container, manifest, {}).previews[1].has_data);
}

TEST(PublishedPorts, ParsedSortedAndFiltered) {
  const json bindings = {{"443/tcp", {{{"HostIp", "::"}, {"HostPort", "8443"}}, {{"HostIp", "0.0.0.0"}, {"HostPort", "8443"}}}},
                         {"53/udp", {{{"HostPort", "5353"}}}},
                         {"80/tcp", nullptr},
                         {"0/tcp", {{{"HostPort", "1"}}}},
                         {"8080", {{{"HostPort", "+8080"}}, {{"HostPort", ""}}, {{"HostPort", "0"}}, {{"HostPort", 8080}}}},
                         {"8081/ TCP ", {{{"HostPort", "8081"}, {"HostIp", 5}}}},
                         {"8082/", {{{"HostPort", "8082"}}}}};
  // Port 53 comes before 443 because the order is numeric, and the two 8443 mappings are ordered
  // by address text. Of the four bindings under "8080" only "+8080" remains, since the others are
  // empty, zero or not a string. A HostIp that is not a string becomes an empty address, and
  // "8082/" falls back to tcp.
  const std::vector<ipc::PortMapping> want = {{"", 5353, 53, "udp"},   {"0.0.0.0", 8443, 443, "tcp"},
                                              {"::", 8443, 443, "tcp"}, {"", 8080, 8080, "tcp"},
                                              {"", 8081, 8081, "tcp"},  {"", 8082, 8082, "tcp"}};
  EXPECT_EQ(extract_published_ports(bindings), want);
  EXPECT_TRUE(extract_published_ports(nullptr).empty());
  EXPECT_TRUE(extract_published_ports(json::array()).empty());
  // The bytes after "Udp" are a space outside ASCII, so trimming ASCII white space alone would
  // fail here.
  EXPECT_EQ(normalize_port_protocol(" Udp\xe3\x80\x80"), "udp");
  EXPECT_EQ(normalize_port_protocol("sctp"), "sctp");
}

TEST(PortConflicts, HostPortsPublishedByRunningContainers) {
  const json listing = json::parse(R"([
    {"Ports": [{"PrivatePort": 80, "PublicPort": 8080, "IP": "127.0.0.1", "Type": "udp"}, {"PrivatePort": 22}]},
    {"Names": ["/no-ports"]}, {"Ports": null}])");
  const auto published = published_public_ports(listing);
  // A PrivatePort without a PublicPort is not published, and summaries whose Ports are absent or
  // null add nothing.
  EXPECT_EQ(published, (std::set<std::uint16_t>{8080}));
  const std::vector<ipc::PortMapping> bindings = {
      {"0.0.0.0", 8080, 80, "tcp"}, {"", 9090, 90, "tcp"}, {"::", 8080, 81, "tcp"}};
  EXPECT_EQ(port_conflicts(bindings, published), (std::vector<std::uint16_t>{8080, 8080}));
  EXPECT_TRUE(published_public_ports(json::object()).empty());
}

// The first message is in mixed case and the second has its phrase behind a prefix, so matching
// must ignore case and search the whole text.
TEST(MissingBindSource, PhrasesInAnyCase) {
  EXPECT_TRUE(is_missing_bind_source_error(error::CoreApiError::other("Bind Source Path Does Not Exist: /x")));
  EXPECT_TRUE(is_missing_bind_source_error(error::CoreApiError::other("stat /x: no such file or directory")));
  EXPECT_FALSE(is_missing_bind_source_error(error::CoreApiError::other("permission denied")));
  EXPECT_EQ(trim_unicode_space("\xc2\xa0 x y\n\xe2\x80\x83"), "x y");
}

}  // namespace
}  // namespace tidewharf::core::backup
