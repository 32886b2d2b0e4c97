// The records the daemon answers as values: each is written with every key,
// absent values as null and keys in byte order, and reads back, as the
// command line reads it, to the record that was written.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ipc_types/alerts.hpp"
#include "ipc_types/backup.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/host.hpp"
#include "ipc_types/notifier.hpp"
#include "ipc_types/read_cases.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

// The reply text of a built value, after checking that the reply reads
// back to the record.
template <class T>
std::string reply(const T& record, nlohmann::json (*build)(const T&)) {
  const std::string text = json::write(build(record));
  EXPECT_EQ(json::read_value<T>(json::parse(text)), record) << text;
  return text;
}

const TunnelInfo kTunnel{"t1", "LOCALHOST", "c", std::nullopt, "127.0.0.1", 8080, 80, "https://x", std::nullopt,
                         "2026-01-01T00:00:00Z", true};

TEST(TunnelReplies, AreWrittenSortedWithEveryKey) {
  EXPECT_EQ(reply(kTunnel, &tunnel_info_to_value),
            R"({"containerId":"c","containerName":null,"containerPort":80,"createdAt":"2026-01-01T00:00:00Z",)"
            R"("hostId":"LOCALHOST","hostIp":"127.0.0.1","hostPort":8080,"id":"t1","managed":true,"pid":null,)"
            R"("url":"https://x"})");
  const TunnelTarget eligible{"h", "c", "web", "127.0.0.1", 8080, 80, "tcp", true, std::nullopt};
  EXPECT_EQ(reply(eligible, &tunnel_target_to_value),
            R"({"containerId":"c","containerName":"web","containerPort":80,"eligible":true,"hostId":"h",)"
            R"("hostIp":"127.0.0.1","hostPort":8080,"ineligibleReason":null,"protocol":"tcp"})");
  const TunnelTarget udp{"h", "c", std::nullopt, "0.0.0.0", 53, 53, "udp", false, TunnelIneligibleReason::Udp};
  EXPECT_EQ(reply(udp, &tunnel_target_to_value),
            R"({"containerId":"c","containerName":null,"containerPort":53,"eligible":false,"hostId":"h",)"
            R"("hostIp":"0.0.0.0","hostPort":53,"ineligibleReason":"udp","protocol":"udp"})");
  const TunnelStatusResult missing{false, "/data/bin/cloudflared", std::nullopt, "cloudflared-linux-amd64"};
  EXPECT_EQ(reply(missing, &tunnel_status_to_value),
            R"({"binaryPath":"/data/bin/cloudflared","installed":false,"platformAsset":"cloudflared-linux-amd64",)"
            R"("version":null})");
}

TEST(TunnelReplies, IneligibleReasonsKeepTheirWireNames) {
  check<TunnelIneligibleReason>({
      {R"("udp")", R"("udp")"},
      {R"("missingHostPort")", R"("missingHostPort")"},
      {R"("nonLoopbackBindIp")", R"("nonLoopbackBindIp")"},
      {R"("remoteDockerHost")", R"("remoteDockerHost")"},
      {R"("nonLoopbackTcpDockerHost")", R"("nonLoopbackTcpDockerHost")"},
      {R"("wslUnsupportedInDaemon")", R"("wslUnsupportedInDaemon")"},
      {R"("wslPortUnreachable")", R"("wslPortUnreachable")"},
      {R"("containerNotRunning")", R"("containerNotRunning")"},
      {R"("Udp")",
       "unknown variant `Udp`, expected one of `udp`, `missingHostPort`, `nonLoopbackBindIp`, `remoteDockerHost`, "
       "`nonLoopbackTcpDockerHost`, `wslUnsupportedInDaemon`, `wslPortUnreachable`, `containerNotRunning`"},
  });
}

TEST(HomeLabReplies, AreWrittenSortedWithEveryKey) {
  const HostSummary tcp{"h1", "NAS", "server", HostConnectionType::Tcp, "10.0.0.2", 2375, std::nullopt,
                        std::nullopt, std::nullopt, "auto", std::nullopt, std::nullopt, std::nullopt};
  EXPECT_EQ(reply(tcp, &serialize_host_summary),
            R"({"address":"10.0.0.2","authType":null,"connectionType":"tcp","createdAt":null,"hostKeyAlgorithm":null,)"
            R"("hostKeyFingerprint":null,"icon":"server","id":"h1","label":"NAS","port":2375,)"
            R"("runtimePreference":"auto","socketPath":null,"username":null})");
  const HostSummary ssh{"h2", "Pi", "pi", HostConnectionType::Ssh, "pi.lan", 22, "me", HostAuthType::Key,
                        "/run/docker.sock", "podman", "ssh-ed25519", "SHA256:x", "2026-01-01 10:00:00"};
  EXPECT_EQ(reply(ssh, &serialize_host_summary),
            R"({"address":"pi.lan","authType":"key","connectionType":"ssh","createdAt":"2026-01-01 10:00:00",)"
            R"("hostKeyAlgorithm":"ssh-ed25519","hostKeyFingerprint":"SHA256:x","icon":"pi","id":"h2","label":"Pi",)"
            R"("port":22,"runtimePreference":"podman","socketPath":"/run/docker.sock","username":"me"})");

  EXPECT_EQ(reply(FleetHost{"LOCALHOST", "This machine", true, std::nullopt}, &serialize_fleet_host),
            R"({"displayName":"This machine","hostId":"LOCALHOST","observed":true,"trust":null})");
  EXPECT_EQ(reply(FleetHost{"h2", "Pi", false, FleetHostTrust::Changed}, &serialize_fleet_host),
            R"({"displayName":"Pi","hostId":"h2","observed":false,"trust":"changed"})");

  EXPECT_EQ(reply(NotificationChannelRecord{"system", "Desktop", ChannelKind::System, std::nullopt, true, true},
                  &serialize_notification_channel),
            R"({"enabled":true,"id":"system","isBuiltin":true,"kind":"system","name":"Desktop","redactedUrl":null})");
  EXPECT_EQ(reply(NotificationChannelRecord{"n1", "Phone", ChannelKind::Ntfy, "https://ntfy.sh/***", false, false},
                  &serialize_notification_channel),
            R"({"enabled":false,"id":"n1","isBuiltin":false,"kind":"ntfy","name":"Phone",)"
            R"("redactedUrl":"https://ntfy.sh/***"})");
}

TEST(HomeLabReplies, EnumerationsReadOnlyTheirWireTexts) {
  check<FleetHostTrust>({{R"("pinned")", R"("pinned")"},
                         {R"("missing")", R"("missing")"},
                         {R"("Pinned")", "unknown variant `Pinned`, expected one of `pinned`, `missing`, `changed`"}});
  check<ChannelKind>({{R"("webhook")", R"("webhook")"},
                      {R"("gotify")", R"("gotify")"},
                      {R"("slack")",
                       "unknown variant `slack`, expected one of `system`, `telegram`, `ntfy`, `gotify`, `discord`, "
                       "`webhook`"}});
  check<AlertSeverity>({{R"("warning")", R"("warning")"},
                        {R"({"critical":null})", R"("critical")"},
                        {R"("Critical")", "unknown variant `Critical`, expected one of `info`, `warning`, `critical`"}});
  EXPECT_EQ(json::read_value<AlertSeverity>(json::parse(R"("warning")")), AlertSeverity::Warning);
}

TEST(HomeLabReplies, NotificationParametersDefaultEnabledButRefuseNull) {
  check<CreateNotificationChannelParams>({
      {R"({"name":"n","url":"u","enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"name":"n","url":"u","enabled":false,"extra":1})", R"({"name":"n","url":"u","enabled":false})"},
  });
  check<UpdateNotificationChannelParams>({
      {R"({"id":"i","name":"n"})", "missing field `url`"},
      {R"({"id":"i","name":"n","url":"u","enabled":null})", "invalid type: null, expected a boolean"},
  });
}

TEST(AlertRuleReplies, AreWrittenSortedWithParamsAsStored) {
  AlertRuleRecord rule{"r1", "Exit", AlertRuleKind::ResourceThreshold, AlertScope::ComposeProject, {}, {}, 300,
                       {}, AlertSeverity::Critical, {"system"}, true, false};
  rule.params = json::parse(R"({"threshold":90.5,"metric":"cpu","unknownKey":[1,{"b":2,"a":1}]})");
  EXPECT_EQ(reply(rule, &serialize_alert_rule),
            R"({"channels":["system"],"cooldownSeconds":300,"enabled":true,"id":"r1","isBuiltin":false,)"
            R"("kind":"resource_threshold","name":"Exit","params":{"metric":"cpu","threshold":90.5,)"
            R"("unknownKey":[1,{"a":1,"b":2}]},"scope":"compose_project","severity":"critical",)"
            R"("silenceWindows":[],"targetIds":[]})");

  AlertRuleRecord windows = rule;
  windows.params = nullptr;
  windows.target_ids = {"web", "db"};
  windows.silence_windows = {SilenceWindow{SilenceTimeSpec{"22:00"}, SilenceTimeSpec{"06:00"}, std::nullopt,
                                           std::nullopt, {SilenceDaySpec{"sat"}, SilenceDaySpec{std::uint8_t{0}}}, {}}};
  EXPECT_EQ(reply(windows, &serialize_alert_rule),
            R"({"channels":["system"],"cooldownSeconds":300,"enabled":true,"id":"r1","isBuiltin":false,)"
            R"("kind":"resource_threshold","name":"Exit","params":null,"scope":"compose_project",)"
            R"("severity":"critical","silenceWindows":[{"days":[],"end":"06:00","endMinutes":null,"start":"22:00",)"
            R"("startMinutes":null,"weekdays":["sat",0]}],"targetIds":["web","db"]})");
}

// The stored text of a rule's silence windows, read as the alert store
// loads it; the error texts carry the reader's position.
std::string stored(std::string_view text) {
  try {
    return json::to_text(read_stored_silence_windows(text));
  } catch (const json::ReadError& e) {
    return e.what();
  }
}

TEST(AlertRuleReplies, StoredSilenceWindowsReadFromText) {
  const std::string empty_window =
      R"({"start":null,"end":null,"startMinutes":null,"endMinutes":null,"weekdays":[],"days":[]})";
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "[]"},
      {" [ {} ] \n", "[" + empty_window + "]"},
      {R"([{"start":"22:00","end":"06:30","weekdays":["mon",6]}])",
       R"([{"start":"22:00","end":"06:30","startMinutes":null,"endMinutes":null,"weekdays":["mon",6],"days":[]}])"},
      {R"([{"startMinutes":-1,"endMinutes":9223372036854775807}])",
       R"([{"start":null,"end":null,"startMinutes":-1,"endMinutes":9223372036854775807,"weekdays":[],"days":[]}])"},
      {R"([{"weekdays":null}])", "invalid type: null, expected a sequence at line 1 column 17"},
      {R"([{"days":[true]}])", "data did not match any variant of untagged enum SilenceDaySpec at line 1 column 14"},
      {R"([{"days":[],"days":[]}])", "duplicate field `days` at line 1 column 18"},
      {R"([{"startMinutes":1.5}])", "invalid type: floating point `1.5`, expected i64 at line 1 column 20"},
      {R"([{"unknown":{"deep":[1,2,{"x":null}]}}])", "[" + empty_window + "]"},
      {R"([[null,null,1,2]])",
       R"([{"start":null,"end":null,"startMinutes":1,"endMinutes":2,"weekdays":[],"days":[]}])"},
      {R"([[null,null,1]])", "invalid length 3, expected struct SilenceWindow with 6 elements at line 1 column 14"},
      {R"([] x)", "trailing characters at line 1 column 4"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({})", "invalid type: map, expected a sequence at line 1 column 0"},
      {R"(["x"])", "invalid type: string \"x\", expected struct SilenceWindow at line 1 column 4"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(stored(text), expected) << text;

  // A value that is read may nest 128 levels, the outer array and object
  // included; one that is only skipped has no limit.
  const auto days = [](int depth) {
    return R"([{"days":[)" + std::string(depth, '[') + std::string(depth, ']') + "]}]";
  };
  EXPECT_EQ(stored(days(125)).rfind("data did not match any variant of untagged enum SilenceDaySpec", 0), 0u)
      << stored(days(125));
  EXPECT_EQ(stored(days(126)).rfind("recursion limit exceeded", 0), 0u) << stored(days(126));
  EXPECT_EQ(stored(R"([{"x":)" + std::string(1000, '[') + std::string(1000, ']') + "}]"), "[" + empty_window + "]");
}

// A stream item as the daemon writes it, read back as the command line
// reads the frame's payload: the same item.
template <class T>
void round_trips(const std::vector<T>& items) {
  for (const auto& item : items) {
    const std::string text = json::to_text(item);
    try {
      EXPECT_EQ(json::read_text<T>(text), item) << text;
    } catch (const json::ReadError& e) {
      ADD_FAILURE() << text << ": " << e.what();
    }
  }
}

TEST(StreamPayloads, ReadBackAsWritten) {
  round_trips<PullImageProgress>({{"Downloading", "[=>  ]", PullProgressDetail{-1, std::nullopt}, "abc", std::nullopt},
                                  {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "denied"}});
  round_trips<PushImageProgress>({{"Pushed", std::nullopt, std::nullopt}});
  round_trips<BuildImageProgress>({{"Step 1/2\n", std::nullopt, std::nullopt, std::nullopt}});
  round_trips<TrivyInstallProgress>({{TrivyInstallProgress{TrivyDownloading{10, std::nullopt}}},
                                     {TrivyInstallProgress{TrivyInstalled{"/bin/trivy", std::nullopt}}},
                                     {TrivyInstallProgress{TrivyFailure{"c", "m", json::parse(R"({"a":[1]})")}}}});
  round_trips<TrivyScanFrame>({{TrivyScanFrame{TrivyScanProgress{TrivyScanStage::DownloadingDb, "db"}}},
                               {TrivyScanFrame{TrivyScanResult{json::sorted_json_text(json::parse(R"([{"Results":null,"A":1.0}])"))}}}});
  round_trips<ContainerBackupProgress>({{ContainerBackupProgress{BackupStage{"volumes", 2, 5}}},
                                        {ContainerBackupProgress{BackupCompleted{"/b.tar.gz", 10}}},
                                        {ContainerBackupProgress{RestoreCompleted{"c1"}}}});
  round_trips<TunnelInstallProgress>({TunnelInstallProgress::resolving_release(),
                                      TunnelInstallProgress::downloading({5, std::nullopt}),
                                      TunnelInstallProgress::completed({"/bin/cloudflared", "2024.1.0"})});
  round_trips<TunnelCreateProgress>({TunnelCreateProgress::resolving_targets(2), TunnelCreateProgress::installing(),
                                     TunnelCreateProgress::starting({"h", "127.0.0.1", 8080, 80}),
                                     TunnelCreateProgress::active(kTunnel), TunnelCreateProgress::already_active(kTunnel),
                                     TunnelCreateProgress::completed(1)});
}

TEST(StreamPayloads, TunnelItemsAreWrittenInCamelCase) {
  EXPECT_EQ(json::to_text(TunnelInstallProgress::completed({"/bin/cloudflared", std::nullopt})),
            R"({"type":"completed","binaryPath":"/bin/cloudflared","version":null})");
  EXPECT_EQ(json::to_text(TunnelInstallProgress::downloading({5, std::nullopt})),
            R"({"type":"downloading","bytes":5,"total":null})");
  EXPECT_EQ(json::to_text(TunnelCreateProgress::starting({"h", "127.0.0.1", 8080, 80})),
            R"({"type":"starting","hostId":"h","hostIp":"127.0.0.1","hostPort":8080,"containerPort":80})");
  EXPECT_EQ(json::to_text(TunnelCreateProgress::completed(0)), R"({"type":"completed","activeCount":0})");
  EXPECT_EQ(json::to_text(ContainerBackupProgress{RestoreCompleted{"c1"}}),
            R"({"type":"restoreCompleted","containerId":"c1"})");
}

}  // namespace
}  // namespace tidewharf::ipc
