/*
 * Holds the constant rows of the RPC catalogue: one table of methods written out in full and one
 * of Kubernetes kinds whose paths and usage lines are made later. The helpers call, stream and
 * session build descriptors on top of row, and k8s builds the shorter Kubernetes entries. Both
 * tables are constexpr, so a name without an RpcMethod, or a plain call without a line in the call
 * body table, fails the build rather than a request. catalogue.cpp reads them through the two
 * functions at the end, and only there are duplicate names caught.
 */
#include "core/rpc/catalogue_rows.hpp"

#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/engine/events.hpp"
#include "core/fleet/round.hpp"
#include "core/rpc/session_description.hpp"
#include "ipc_types/backup.hpp"
#include "ipc_types/call_body.hpp"
#include "ipc_types/compose.hpp"
#include "ipc_types/container_stream.hpp"
#include "ipc_types/fleet.hpp"
#include "ipc_types/image_build.hpp"
#include "ipc_types/image_progress.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/stream.hpp"
#include "ipc_types/terminal.hpp"
#include "ipc_types/trivy.hpp"
#include "ipc_types/tunnel_calls.hpp"
#include "ipc_types/wsl.hpp"

namespace tidewharf::core::rpc::catalogue_rows {

namespace {

// Gives json::schema_document<Record> the one plain signature SchemaFunction points to, so that
// descriptors of different records can hold the same type of pointer. The caller chooses the
// order, and nothing is kept here between calls.
template <class Record>
nlohmann::ordered_json schema_document_of(json::SchemaOrder order) {
  return json::schema_document<Record>(order);
}

// A pointer fixed at build time: naming it in a row runs nothing, and the document is made only
// when someone calls through it. This lets the rows be constexpr, which they could not be if they
// held the JSON documents themselves.
template <class Record>
constexpr SchemaFunction schema_of = &schema_document_of<Record>;

// The parameter schema of every plain call, taken from the one table that
// says which record each method reads its body as.
struct CallBodySchema {
  // The method's name as the table spells it; #name makes it a string literal, so the view stays
  // valid for the whole program.
  std::string_view rpc;
  // Points at the schema function of ipc::P, the record named on the same line of the table.
  SchemaFunction params_schema;
};

// Each line of TIDEWHARF_CALL_BODIES becomes one entry: name is turned into a string, and P is
// looked up in ipc, so the table writes both without quotes or namespace. The array's length
// follows from the table. The order of the lines matters only if a name stood there twice, when
// the search below would take the first. The macro is undefined straight after the expansion, so
// that it does not leak into the rest of the file.
constexpr CallBodySchema call_body_schemas[] = {
#define TIDEWHARF_CALL_BODY_SCHEMA(name, P) CallBodySchema{#name, schema_of<ipc::P>},
    TIDEWHARF_CALL_BODIES(TIDEWHARF_CALL_BODY_SCHEMA)
#undef TIDEWHARF_CALL_BODY_SCHEMA
};

// Searches by exact name while the constexpr tables are being initialised, so the linear scan
// costs build time and not request time. Kubernetes methods pass through here too, by way of
// k8s(), and so need their lines in the same table.
constexpr SchemaFunction call_body_schema(std::string_view rpc) {
  for (const auto& entry : call_body_schemas) {
    // string_view equality compares characters, so the literal written in a row matches the one
    // made by #name although they may be separate objects.
    if (entry.rpc == rpc) return entry.params_schema;
  }
  // Not a constant expression: a plain call missing from the call body
  // table stops the build here.
  throw "a callable method needs its line in TIDEWHARF_CALL_BODIES";
}

// Every helper goes through this, including k8s(), so a new method needs its RpcMethod before it
// can have a row. A misspelt name such as "list_containr" yields no value and stops the build.
constexpr RpcMethod method_of(std::string_view rpc) {
  // value() is not a constant expression for a name RpcMethod lacks.
  return parse_rpc_method_name(rpc).value();
}

// Separate bits, so that they combine: plain sets none, and destructive | daemon_only is 1 | 2 =
// 3. With unsigned as its underlying type the enum can hold 3 though no enumerator has that value.
// A further flag would have to be 4 and would need its own line in row(), or it would be dropped
// without notice.
enum Flags : unsigned { plain = 0, destructive = 1, daemon_only = 2 };
// Without this, destructive | daemon_only would be a plain unsigned, which does not convert back
// to Flags, and the rows that combine the two would not compile.
constexpr Flags operator|(Flags a, Flags b) {
  // Both sides become unsigned first, so this is the built-in operator and the function does not
  // call itself.
  return static_cast<Flags>(unsigned{a} | unsigned{b});
}

// Used by the terminal session, by fetch_logs and by the log, statistics, pull, push, build,
// Compose pull and event streams. Backup and restore are streams as well, yet take optional.
constexpr auto required = RpcHostBinding::required;
// A host binding, not std::optional: inside this namespace the bare name means this value, so code
// that wants the library type has to write std:: in front.
constexpr auto optional = RpcHostBinding::optional;
// Every daemon_only row has this binding, as do the WSL, Docker Hub, trivy and Kubernetes rows of
// the table below. The methods made from the Kubernetes kinds get the same value in catalogue.cpp.
constexpr auto none = RpcHostBinding::none;

// Fills in what every method has and leaves the schemas and the callable, streaming and session
// marks to the helper that called it, so a table entry should come from one of those helpers. The
// texts are kept as views and not copied, which holds because the tables pass string literals.
// They also share one type, so a path and a usage line given in the wrong order would still
// compile; only rpc is checked, by method_of.
constexpr RpcDescriptor row(std::string_view rpc, std::string_view path, RpcHostBinding binding,
                            Flags flags, std::string_view cli, std::string_view returns_doc) {
  // A constexpr table cannot hold an uninitialised member, so each field that neither this
  // function nor its caller sets needs a default in RpcDescriptor itself.
  RpcDescriptor d;
  d.rpc = rpc;
  d.path = path;
  // Text only: placeholders such as <container> stay as written, and nothing here compares the
  // line with the path.
  d.cli = cli;
  d.returns_doc = returns_doc;
  d.host_binding = binding;
  // Each bit is tested by itself. For scheduler_upsert flags is 3, so 3 & 1 and 3 & 2 are both
  // non-zero and both marks are set; for fleet_round it is 2, so only daemon_only is.
  d.destructive = (flags & destructive) != 0;
  d.daemon_only = (flags & daemon_only) != 0;
  // Derived from the same text as d.rpc and never passed in, so a row cannot pair one method's
  // name with another's enum value.
  d.method = method_of(rpc);
  return d;
}

// A plain request with one JSON answer.
constexpr RpcDescriptor call(std::string_view rpc, std::string_view path, RpcHostBinding binding,
                             Flags flags, std::string_view cli, std::string_view returns_doc) {
  RpcDescriptor d = row(rpc, path, binding, flags, cli, returns_doc);
  // The row does not name its record: it is found by the method's name, so the schema in the
  // catalogue follows the call body table. Changing the record there changes the schema here with
  // no edit to the row.
  d.params_schema = call_body_schema(rpc);
  // Set for these rows and, in catalogue.cpp, for the methods of the Kubernetes kinds; stream and
  // session do not set it.
  d.callable = true;
  return d;
}

// A method answering with an NDJSON frame stream of Frame payloads.
template <class Params, class Frame>
constexpr RpcDescriptor stream(std::string_view rpc, std::string_view path, RpcHostBinding binding,
                               Flags flags, std::string_view cli, std::string_view returns_doc) {
  RpcDescriptor d = row(rpc, path, binding, flags, cli, returns_doc);
  // The record is the row's first template argument. The call body table is not consulted, so a
  // stream without a line there still builds.
  d.params_schema = schema_of<Params>;
  // Describes one frame's payload, not the whole stream. Streams may share a record:
  // backup_container and restore_container both use ContainerBackupProgress, and trivy_install and
  // trivy_update both use TrivyInstallProgress.
  d.frame_schema = schema_of<Frame>;
  d.streaming = true;
  return d;
}

// A WebSocket session method.
template <class Params>
constexpr RpcDescriptor session(std::string_view rpc, std::string_view path, RpcHostBinding binding,
                                Flags flags, SessionFunction session_info, std::string_view cli,
                                std::string_view returns_doc) {
  RpcDescriptor d = row(rpc, path, binding, flags, cli, returns_doc);
  d.params_schema = schema_of<Params>;
  // Kept as a function pointer, like the schemas, so making the row does not run it. The one
  // session row, open_terminal_session, passes terminal_session_description.
  d.session_info = session_info;
  // No frame_schema is set for a session; session_info is the field that sets its row apart from a
  // stream's.
  d.session = true;
  return d;
}

// Makes one method of a Kubernetes kind, without path, usage line or flags: catalogue.cpp derives
// those from the kind's name and from whether the method stands in the list, get or restart place.
// The name and its record are still checked while building, by the same two lookups as for a plain
// call.
constexpr K8sMethodRow k8s(std::string_view rpc, std::string_view returns_doc) {
  // Filled by position, so this order must stay that of K8sMethodRow's fields. The two texts in
  // front have the same type, and the compiler would not notice them swapped.
  return {rpc, returns_doc, call_body_schema(rpc), method_of(rpc)};
}

// For kinds whose objects live in a namespace. catalogue.cpp does not read the scope when it makes
// the descriptors, so it affects neither the path nor the usage line.
constexpr auto namespaced = K8sScope::namespaced;
// For kinds that belong to the cluster as a whole in Kubernetes, such as nodes, PersistentVolumes
// and CustomResourceDefinitions.
constexpr auto cluster = K8sScope::cluster;

// The array's length and element type are deduced, so every entry must be an RpcDescriptor. Choose
// the helper by how the method answers: call for one JSON value, stream for NDJSON frames, session
// for a WebSocket. The order of the rows does not affect listings, since the catalogue is a map
// keyed by name. A name used twice compiles, but throws std::logic_error when the catalogue is
// built; paths are not compared. The Kubernetes rows here are those outside the list, get and
// restart pattern of the next table.
constexpr std::array method_table = {
    session<ipc::OpenTerminalSessionParams>(
        "open_terminal_session", "/v1/container/terminal:session", required, plain,
        &terminal_session_description, "tidewharf container terminal <container>",
        "Open an interactive Docker exec terminal session over WebSocket."),
    call("list_container", "/v1/container/list", optional, plain, "tidewharf container list",
         "List Docker containers"),
    call("rename_container", "/v1/container/rename", optional, plain, "tidewharf container rename",
         "Rename a Docker container"),
    call("start_container", "/v1/container/start", optional, plain, "tidewharf container start",
         "Start a Docker container"),
    call("stop_container", "/v1/container/stop", optional, plain, "tidewharf container stop",
         "Stop a Docker container"),
    call("restart_container", "/v1/container/restart", optional, plain,
         "tidewharf container restart", "Restart a Docker container"),
    call("remove_container", "/v1/container/remove", optional, destructive,
         "tidewharf container remove", "Remove a Docker container"),
    call("create_container", "/v1/container/create", optional, plain, "tidewharf container create",
         "Create a Docker container"),
    call("create_and_run_container", "/v1/container/create-and-run", optional, plain,
         "tidewharf container create-and-run",
         "Create and start a Docker container (run -d semantics)"),
    call("pause_container", "/v1/container/pause", optional, plain, "tidewharf container pause",
         "Pause a Docker container"),
    call("unpause_container", "/v1/container/unpause", optional, plain,
         "tidewharf container unpause", "Unpause a Docker container"),
    call("commit_container", "/v1/container/commit", optional, plain, "tidewharf container commit",
         "Commit a Docker container to an image"),
    call("inspect_container_config", "/v1/container/inspect", optional, plain,
         "tidewharf container inspect", "Inspect a Docker container"),
    call("inspect_backup_targets", "/v1/container/backup-targets", optional, plain,
         "tidewharf container backup-targets",
         "Inspect backupable volumes and bind mounts for a Docker container"),
    call("preview_backup", "/v1/container/backup-preview", optional, plain,
         "tidewharf container backup-preview", "Preview a Tidewharf backup archive before restore"),
    call("tunnel_status", "/v1/tunnel/status", none, plain, "tidewharf tunnel status",
         "Report daemon-local cloudflared installation state"),
    call("tunnel_targets", "/v1/tunnel/targets", optional, plain,
         "tidewharf tunnel targets <container>",
         "Inspect eligible Cloudflare Quick Tunnel targets for a container"),
    call("tunnel_list", "/v1/tunnel/list", optional, plain, "tidewharf tunnel list",
         "List active Cloudflare Quick Tunnels"),
    call("tunnel_close", "/v1/tunnel/close", optional, plain, "tidewharf tunnel close <id>",
         "Close an active Cloudflare Quick Tunnel"),
    call("tunnel_close_container", "/v1/tunnel/close-container", optional, plain,
         "tidewharf tunnel close-container <container>",
         "Close active Cloudflare Quick Tunnels for a container"),
    call("wsl_status", "/v1/wsl/status", none, plain, "tidewharf wsl status",
         "Report Tidewharf managed WSL2 engine status"),
    call("wsl_start", "/v1/wsl/start", none, plain, "tidewharf wsl start",
         "Start the Tidewharf managed WSL2 engine"),
    call("wsl_stop", "/v1/wsl/stop", none, plain, "tidewharf wsl stop",
         "Stop the Tidewharf managed WSL2 engine"),
    call("wsl_read_daemon_config", "/v1/wsl/config", none, plain, "tidewharf wsl config read",
         "Read /etc/docker/daemon.json inside the managed WSL2 engine"),
    call("wsl_apply_daemon_config", "/v1/wsl/config:apply", none, destructive,
         "tidewharf wsl config apply",
         "Apply /etc/docker/daemon.json inside the managed WSL2 engine"),
    call("wsl_resources", "/v1/wsl/resources", none, plain, "tidewharf wsl resources",
         "Report managed WSL2 engine resource usage"),
    call("wsl_unregister", "/v1/wsl/unregister", none, destructive, "tidewharf wsl unregister",
         "Unregister the Tidewharf managed WSL2 distro"),
    call("list_image", "/v1/image/list", optional, plain, "tidewharf image list",
         "List Docker images"),
    call("inspect_image", "/v1/image/inspect", optional, plain, "tidewharf image inspect",
         "Inspect a Docker image"),
    call("remove_image", "/v1/image/remove", optional, destructive, "tidewharf image remove",
         "Remove a Docker image"),
    call("tag_image", "/v1/image/tag", optional, plain, "tidewharf image tag",
         "Tag a Docker image"),
    call("image_history", "/v1/image/history", optional, plain, "tidewharf image history",
         "Show Docker image history"),
    call("search_images", "/v1/image/search", optional, plain, "tidewharf image search",
         "Search Docker Hub images"),
    call("prune_images", "/v1/image/prune", optional, destructive, "tidewharf image prune",
         "Prune unused Docker images"),
    call("export_image", "/v1/image/export", optional, plain, "tidewharf image export",
         "Export a Docker image"),
    call("import_image", "/v1/image/import", optional, plain, "tidewharf image import",
         "Import a Docker image"),
    call("list_compose_projects", "/v1/compose/list", optional, plain, "tidewharf compose list",
         "List Docker Compose projects"),
    call("compose_up", "/v1/compose/up", optional, plain, "tidewharf compose up",
         "Start a Compose project"),
    call("compose_restart", "/v1/compose/restart", optional, plain, "tidewharf compose restart",
         "Restart a Compose project"),
    call("compose_stop", "/v1/compose/stop", optional, plain, "tidewharf compose stop",
         "Stop a Compose project"),
    call("compose_start", "/v1/compose/start", optional, plain, "tidewharf compose start",
         "Start services in a Compose project"),
    call("compose_remove", "/v1/compose/remove", optional, destructive, "tidewharf compose remove",
         "Remove services in a Compose project"),
    call("deploy_compose_stack", "/v1/compose/deploy", optional, plain, "tidewharf compose deploy",
         "Deploy a Compose stack"),
    call("list_volumes", "/v1/volume/list", optional, plain, "tidewharf volume list",
         "List Docker volumes"),
    call("inspect_volume", "/v1/volume/inspect", optional, plain, "tidewharf volume inspect",
         "Inspect a Docker volume"),
    call("create_volume", "/v1/volume/create", optional, plain, "tidewharf volume create",
         "Create a Docker volume"),
    call("reserve_volume_create", "/v1/volume/reserve-create", optional, plain,
         "tidewharf call reserve_volume_create", "Reserve an Apple volume-create attempt token"),
    call("ack_volume_create_reserve", "/v1/volume/ack-create-reserve", optional, plain,
         "tidewharf call ack_volume_create_reserve",
         "Acknowledge delivery of an Apple volume-create reservation"),
    call("cancel_volume_create", "/v1/volume/cancel-create", optional, plain,
         "tidewharf call cancel_volume_create",
         "Cancel an Apple volume-create attempt by exact token"),
    call("remove_volume", "/v1/volume/remove", optional, destructive, "tidewharf volume remove",
         "Remove a Docker volume"),
    call("prune_volumes", "/v1/volume/prune", optional, destructive, "tidewharf volume prune",
         "Prune unused Docker volumes"),
    call("list_networks", "/v1/network/list", optional, plain, "tidewharf network list",
         "List Docker networks"),
    call("inspect_network", "/v1/network/inspect", optional, plain, "tidewharf network inspect",
         "Inspect a Docker network"),
    call("create_network", "/v1/network/create", optional, plain, "tidewharf network create",
         "Create a Docker network"),
    call("reserve_network_create", "/v1/network/reserve-create", optional, plain,
         "tidewharf call reserve_network_create", "Reserve an Apple network-create attempt token"),
    call("ack_network_create_reserve", "/v1/network/ack-create-reserve", optional, plain,
         "tidewharf call ack_network_create_reserve",
         "Acknowledge delivery of an Apple network-create reservation"),
    call("cancel_network_create", "/v1/network/cancel-create", optional, plain,
         "tidewharf call cancel_network_create",
         "Cancel an Apple network-create attempt by exact token"),
    call("remove_network", "/v1/network/remove", optional, destructive, "tidewharf network remove",
         "Remove a Docker network"),
    call("connect_container_to_network", "/v1/network/connect", optional, plain,
         "tidewharf network connect", "Connect a container to a Docker network"),
    call("disconnect_container_from_network", "/v1/network/disconnect", optional, plain,
         "tidewharf network disconnect", "Disconnect a container from a Docker network"),
    call("system_df", "/v1/system/df", optional, plain, "tidewharf system df",
         "Show Docker disk usage"),
    call("system_prune", "/v1/system/prune", optional, destructive, "tidewharf system prune",
         "Prune unused Docker resources"),
    call("docker_info", "/v1/system/info", optional, plain, "tidewharf system info",
         "Show Docker system information"),
    call("all_containers_stats", "/v1/system/all-containers-stats", optional, plain,
         "tidewharf system all-containers-stats", "Aggregate running-container resource stats"),
    call("ping_host", "/v1/system/ping", none, plain, "tidewharf system ping",
         "Ping a host address"),
    call("fetch_logs", "/v1/container/logs", required, plain, "tidewharf container logs",
         "Fetch a snapshot of container logs"),
    call("k8s_list_clusters", "/v1/k8s/cluster/list", none, plain, "tidewharf k8s cluster list",
         "List the bounded Spec 2A Kubernetes cluster catalog."),
    call("k8s_list_namespaces", "/v1/k8s/namespace/list", none, plain,
         "tidewharf k8s namespace list", "List namespaces for a resolved Kubernetes cluster."),
    call("k8s_get_overview", "/v1/k8s/overview", none, plain, "tidewharf k8s overview",
         "Get a read-only Kubernetes cluster overview."),
    call("k8s_fetch_pod_logs", "/v1/k8s/pod/logs", none, plain, "tidewharf k8s pod logs <name>",
         "Fetch Pod logs once with bounded defaults and truncation metadata."),
    call("k8s_list_events", "/v1/k8s/event/list", none, plain, "tidewharf k8s event list",
         "List events for a cluster or namespace."),
    call("k8s_list_api_resources", "/v1/k8s/api-resource/list", none, plain,
         "tidewharf k8s api-resource list",
         "List Kubernetes API resources allowed by Tidewharf's read-only CLI surface."),
    call("k8s_list_resource", "/v1/k8s/resource/list", none, plain,
         "tidewharf k8s resource list <api-resource>",
         "List one canonical Kubernetes API resource through the read-only allowlist."),
    call("k8s_get_resource_yaml", "/v1/k8s/resource/yaml", none, plain,
         "tidewharf k8s resource yaml <api-resource> <name>",
         "Get redacted YAML for one canonical Kubernetes API resource."),
    call("hub_search", "/v1/call/hub_search", none, plain, "tidewharf hub search <query>",
         "Search Docker Hub repositories"),
    call("hub_image_detail", "/v1/call/hub_image_detail", none, plain,
         "tidewharf hub image <namespace>/<name>",
         "Fetch a Docker Hub image's repository metadata"),
    call("hub_image_tags", "/v1/call/hub_image_tags", none, plain,
         "tidewharf hub tags <namespace>/<name>", "List tags published for a Docker Hub image"),
    call("trivy_status", "/v1/call/trivy_status", none, plain, "tidewharf trivy status",
         "Report daemon-local trivy installation state"),
    call("trivy_remove", "/v1/call/trivy_remove", none, destructive, "tidewharf trivy remove",
         "Uninstall the trivy binary and its cache"),
    call("trivy_dir", "/v1/call/trivy_dir", none, plain, "tidewharf trivy dir",
         "Print the daemon-managed trivy install directory"),
    stream<ipc::FollowLogsParams, ipc::LogLine>(
        "follow_logs", "/v1/container/logs:stream", required, plain,
        "tidewharf container logs --follow", "Stream container logs as NDJSON frames"),
    stream<ipc::StatsStreamParams, ipc::StatsSnapshot>(
        "follow_stats", "/v1/container/stats:stream", required, plain, "tidewharf container stats",
        "Stream container resource stats as NDJSON frames"),
    stream<ipc::BackupContainerParams, ipc::ContainerBackupProgress>(
        "backup_container", "/v1/container/backup:stream", optional, plain,
        "tidewharf container backup", "Back up a Docker container to a Tidewharf archive"),
    stream<ipc::RestoreContainerParams, ipc::ContainerBackupProgress>(
        "restore_container", "/v1/container/restore:stream", optional, destructive,
        "tidewharf container restore", "Restore a Docker container from a Tidewharf archive"),
    stream<ipc::TunnelInstallParams, ipc::TunnelInstallProgress>(
        "tunnel_install", "/v1/tunnel/install:stream", none, plain, "tidewharf tunnel install",
        "Install cloudflared and stream progress as NDJSON frames"),
    stream<ipc::TunnelCreateParams, ipc::TunnelCreateProgress>(
        "tunnel_create", "/v1/tunnel/create:stream", optional, destructive,
        "tidewharf tunnel create", "Create public Cloudflare Quick Tunnels"),
    stream<ipc::WslSetupParams, ipc::WslSetupProgress>(
        "wsl_setup", "/v1/wsl/setup:stream", none, plain, "tidewharf wsl setup",
        "Set up the Tidewharf managed WSL2 engine and stream progress"),
    stream<ipc::PullImageParams, ipc::PullImageProgress>(
        "pull_image", "/v1/image/pull:stream", required, plain, "tidewharf image pull",
        "Stream Docker image pull progress as NDJSON frames"),
    stream<ipc::PushImageParams, ipc::PushImageProgress>(
        "push_image", "/v1/image/push:stream", required, plain, "tidewharf image push",
        "Stream Docker image push progress as NDJSON frames"),
    stream<ipc::BuildImageParams, ipc::BuildImageProgress>(
        "build_image", "/v1/image/build:stream", required, plain, "tidewharf image build",
        "Stream Docker image build progress as NDJSON frames"),
    stream<ipc::ComposePullParams, ipc::ComposePullProgress>(
        "compose_pull", "/v1/compose/pull:stream", required, plain, "tidewharf compose pull",
        "Stream Docker Compose pull progress as NDJSON frames"),
    stream<ipc::TrivyInstallParams, ipc::TrivyInstallProgress>(
        "trivy_install", "/v1/trivy/install:stream", none, plain, "tidewharf trivy install",
        "Install trivy and stream progress as NDJSON frames"),
    stream<ipc::TrivyUpdateParams, ipc::TrivyInstallProgress>(
        "trivy_update", "/v1/trivy/update:stream", none, plain, "tidewharf trivy update",
        "Reinstall the latest trivy release and stream progress"),
    stream<ipc::TrivyScanParams, ipc::TrivyScanFrame>(
        "trivy_scan", "/v1/trivy/scan:stream", none, plain, "tidewharf trivy scan <image>",
        "Scan an image for vulnerabilities; results stream as NDJSON"),
    stream<ipc::FleetRoundParams, fleet::RoundFrame>(
        "fleet_round", "/v1/fleet/round", none, daemon_only, "tidewharf fleet round",
        "Run one FullHostSnapshot round, streaming RoundFrame values"),
    stream<ipc::EventsStreamParams, engine::DockerEvent>(
        "monitor_events", "/v1/system/events:stream", required, plain, "tidewharf events",
        "Stream Docker daemon events as NDJSON frames"),
    call("scheduler_list", "/v1/call/scheduler_list", none, daemon_only, "tidewharf scheduler list",
         "List scheduler tasks (Vec<SchedulerTaskRecord>)"),
    call("scheduler_upsert", "/v1/call/scheduler_upsert", none, destructive | daemon_only,
         "tidewharf scheduler upsert", "Insert or update a scheduler task (SchedulerTaskRecord)"),
    call("scheduler_set_enabled", "/v1/call/scheduler_set_enabled", none, destructive | daemon_only,
         "tidewharf scheduler set-enabled", "Toggle a scheduler task's enabled flag (())"),
    call("scheduler_run_now", "/v1/call/scheduler_run_now", none, destructive | daemon_only,
         "tidewharf scheduler run-now",
         "Run a scheduler task immediately (RunSchedulerTaskNowResult)"),
    call("scheduler_list_runs", "/v1/call/scheduler_list_runs", none, daemon_only,
         "tidewharf scheduler runs", "List recent runs for a scheduler task (Vec<TaskRunRecord>)"),
    call("notification_list", "/v1/call/notification_list", none, daemon_only,
         "tidewharf notification list",
         "List notification channels (Vec<NotificationChannelRecord>)"),
    call("notification_create", "/v1/call/notification_create", none, destructive | daemon_only,
         "tidewharf notification create",
         "Create a notification channel (NotificationChannelRecord)"),
    call("notification_update", "/v1/call/notification_update", none, destructive | daemon_only,
         "tidewharf notification update",
         "Update a notification channel (NotificationChannelRecord)"),
    call("notification_delete", "/v1/call/notification_delete", none, destructive | daemon_only,
         "tidewharf notification delete", "Delete a notification channel (())"),
    call("notification_send_test", "/v1/call/notification_send_test", none, daemon_only,
         "tidewharf notification send-test", "Send a test notification (())"),
    call("alert_rule_list", "/v1/call/alert_rule_list", none, daemon_only,
         "tidewharf alert-rule list", "List alert rules (Vec<AlertRuleRecord>)"),
    call("alert_rule_upsert", "/v1/call/alert_rule_upsert", none, destructive | daemon_only,
         "tidewharf alert-rule upsert", "Upsert an alert rule (AlertRuleRecord)"),
    call("alert_rule_delete", "/v1/call/alert_rule_delete", none, destructive | daemon_only,
         "tidewharf alert-rule delete", "Delete an alert rule (())"),
    call("alert_rule_reset", "/v1/call/alert_rule_reset", none, destructive | daemon_only,
         "tidewharf alert-rule reset", "Reset an alert rule to its defaults (AlertRuleRecord)"),
    call("alert_event_list", "/v1/call/alert_event_list", none, daemon_only,
         "tidewharf alert-rule events", "List recent alert events (Vec<AlertEventRecord>)"),
    call("host_list", "/v1/call/host_list", none, daemon_only, "tidewharf host list",
         "List saved Hosts (Vec<HostSummary>)"),
    call("host_create", "/v1/call/host_create", none, daemon_only, "tidewharf host create",
         "Create a Host (HostSummary)"),
    call("host_update", "/v1/call/host_update", none, daemon_only, "tidewharf host update",
         "Update a Host (HostSummary)"),
    call("host_delete", "/v1/call/host_delete", none, destructive | daemon_only,
         "tidewharf host delete", "Delete a Host (())"),
    call("fleet_hosts", "/v1/call/fleet_hosts", none, daemon_only, "tidewharf fleet hosts",
         "List the Fleet's Host rows (Vec<FleetHost>)"),
    call("fleet_set_host_observed", "/v1/call/fleet_set_host_observed", none, daemon_only,
         "tidewharf fleet observe", "Flip the 'Observe this Host' switch (())"),
    call("fleet_cached_snapshots", "/v1/call/fleet_cached_snapshots", none, daemon_only,
         "tidewharf fleet snapshots", "Read the last-success projection (Vec<CachedHostSnapshot>)"),
};

// A row holds the kind, its scope and its list, get and restart methods; {} in the last place
// means it has no restart. catalogue.cpp turns "deployment" into /v1/k8s/deployment/list, /get and
// /restart, but "pod" into the first two only, so renaming a kind changes its paths. Three kinds
// can restart, which makes 24 * 2 + 3 = 51 methods. The 24 must be kept in step by hand: a row too
// many stops the build, while a row too few leaves an empty one at the end.
constexpr std::array<K8sKindRow, 24> k8s_table = {{
    {"pod",
     namespaced,
     k8s("k8s_list_pods", "List Pods in a namespace."),
     k8s("k8s_describe_pod", "Get the rich describe-style Pod detail."),
     {}},
    {"deployment", namespaced, k8s("k8s_list_deployments", "List deployments in a namespace."),
     k8s("k8s_get_deployment", "Get deployment detail."),
     k8s("k8s_restart_deployment", "Roll out a restart of a Deployment.")},
    {"service",
     namespaced,
     k8s("k8s_list_services", "List services in a namespace."),
     k8s("k8s_get_service", "Get service detail."),
     {}},
    {"statefulset", namespaced, k8s("k8s_list_stateful_sets", "List StatefulSets in a namespace."),
     k8s("k8s_get_stateful_set", "Get StatefulSet detail."),
     k8s("k8s_restart_stateful_set", "Roll out a restart of a StatefulSet.")},
    {"daemonset", namespaced, k8s("k8s_list_daemon_sets", "List DaemonSets in a namespace."),
     k8s("k8s_get_daemon_set", "Get DaemonSet detail."),
     k8s("k8s_restart_daemon_set", "Roll out a restart of a DaemonSet.")},
    {"job",
     namespaced,
     k8s("k8s_list_jobs", "List Jobs in a namespace."),
     k8s("k8s_get_job", "Get Job detail."),
     {}},
    {"cronjob",
     namespaced,
     k8s("k8s_list_cron_jobs", "List CronJobs in a namespace."),
     k8s("k8s_get_cron_job", "Get CronJob detail."),
     {}},
    {"replicaset",
     namespaced,
     k8s("k8s_list_replica_sets", "List ReplicaSets in a namespace."),
     k8s("k8s_get_replica_set", "Get ReplicaSet detail."),
     {}},
    {"ingress",
     namespaced,
     k8s("k8s_list_ingresses", "List Ingresses in a namespace."),
     k8s("k8s_get_ingress", "Get Ingress detail."),
     {}},
    {"endpoint",
     namespaced,
     k8s("k8s_list_endpoints", "List Endpoints in a namespace."),
     k8s("k8s_get_endpoint", "Get Endpoint detail."),
     {}},
    {"endpointslice",
     namespaced,
     k8s("k8s_list_endpoint_slices", "List EndpointSlices in a namespace."),
     k8s("k8s_get_endpoint_slice", "Get EndpointSlice detail."),
     {}},
    {"networkpolicy",
     namespaced,
     k8s("k8s_list_network_policies", "List NetworkPolicies in a namespace."),
     k8s("k8s_get_network_policy", "Get NetworkPolicy detail."),
     {}},
    {"configmap",
     namespaced,
     k8s("k8s_list_config_maps", "List ConfigMaps in a namespace."),
     k8s("k8s_get_config_map", "Get ConfigMap detail."),
     {}},
    {"secret",
     namespaced,
     k8s("k8s_list_secrets", "List Secrets in a namespace without exposing values."),
     k8s("k8s_get_secret", "Get Secret metadata and key names without exposing values."),
     {}},
    {"pvc",
     namespaced,
     k8s("k8s_list_pvcs", "List PersistentVolumeClaims in a namespace."),
     k8s("k8s_get_pvc", "Get PersistentVolumeClaim detail."),
     {}},
    {"serviceaccount",
     namespaced,
     k8s("k8s_list_service_accounts", "List ServiceAccounts in a namespace."),
     k8s("k8s_get_service_account", "Get ServiceAccount detail."),
     {}},
    {"role",
     namespaced,
     k8s("k8s_list_roles", "List Roles in a namespace."),
     k8s("k8s_get_role", "Get Role detail."),
     {}},
    {"rolebinding",
     namespaced,
     k8s("k8s_list_role_bindings", "List RoleBindings in a namespace."),
     k8s("k8s_get_role_binding", "Get RoleBinding detail."),
     {}},
    {"node",
     cluster,
     k8s("k8s_list_nodes", "List Nodes."),
     k8s("k8s_get_node", "Get Node detail."),
     {}},
    {"pv",
     cluster,
     k8s("k8s_list_pvs", "List PersistentVolumes."),
     k8s("k8s_get_pv", "Get PersistentVolume detail."),
     {}},
    {"storageclass",
     cluster,
     k8s("k8s_list_storage_classes", "List StorageClasses."),
     k8s("k8s_get_storage_class", "Get StorageClass detail."),
     {}},
    {"clusterrole",
     cluster,
     k8s("k8s_list_cluster_roles", "List ClusterRoles."),
     k8s("k8s_get_cluster_role", "Get ClusterRole detail."),
     {}},
    {"clusterrolebinding",
     cluster,
     k8s("k8s_list_cluster_role_bindings", "List ClusterRoleBindings."),
     k8s("k8s_get_cluster_role_binding", "Get ClusterRoleBinding detail."),
     {}},
    {"crd",
     cluster,
     k8s("k8s_list_crds", "List CustomResourceDefinitions."),
     k8s("k8s_get_crd", "Get CustomResourceDefinition detail."),
     {}},
}};

}  // namespace

// The span points at the table itself, which has static storage, so it and the texts viewed by its
// descriptors stay valid for the whole program. Callers see no fixed length, so rows can be added
// without touching them.
std::span<const RpcDescriptor> method_rows() { return method_table; }
// These rows are not descriptors yet: the caller has to make a path and a usage line for each
// method and keep those texts alive, as catalogue.cpp does in its deque.
std::span<const K8sKindRow> k8s_kind_rows() { return k8s_table; }

}  // namespace tidewharf::core::rpc::catalogue_rows
