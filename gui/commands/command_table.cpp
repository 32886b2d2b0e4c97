/*
 * Builds, during compilation, one sorted table from command name to wrapper and mode, and answers
 * lookups from it. The family lists supply the names; entry_for joins each with its mode and
 * wrapper, all_entries lays the results out in family order, and sort_commands turns them into
 * kCommandTable. Static assertions stop the build if the total differs from kCommandCount or a
 * name is doubled or too long. The data is constant, so threads can read it without a lock. A new
 * command needs its name in a family, a larger array size there, a larger kCommandCount and a
 * wrapper row.
 */
#include "gui/commands/command_table.hpp"

#include <nlohmann/json.hpp>

#include "core/error/command_error.hpp"
#include "core/error/command_error_json.hpp"
#include "gui/commands/backup/backup_wrappers.hpp"
#include "gui/commands/image/build.hpp"
#include "gui/commands/compose/compose.hpp"
#include "gui/commands/compose/compose_editor.hpp"
#include "gui/commands/container/container.hpp"
#include "gui/commands/container/container_wrappers.hpp"
#include "gui/commands/diagnostic/diagnostic.hpp"
#include "gui/commands/image/hub.hpp"
#include "gui/commands/image/image.hpp"
#include "gui/commands/image/image_streams.hpp"
#include "gui/commands/image/image_upgrade_settings.hpp"
#include "gui/commands/image/image_upgrade_watch.hpp"
#include "gui/commands/k8s/k8s_dns.hpp"
#include "gui/commands/local_domain/local_domain.hpp"
#include "gui/commands/k8s/any_resource.hpp"
#include "gui/commands/k8s/cluster.hpp"
#include "gui/commands/k8s/helm.hpp"
#include "gui/commands/k8s/helm_release.hpp"
#include "gui/commands/k8s/k3d.hpp"
#include "gui/commands/k8s/live.hpp"
#include "gui/commands/k8s/debug.hpp"
#include "gui/commands/k8s/port_forward.hpp"
#include "gui/commands/k8s/terminal.hpp"
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"
#include "gui/commands/k8s/tools.hpp"
#include "gui/commands/container/recreate.hpp"
#include "gui/commands/image/registry.hpp"
#include "gui/commands/image/trivy.hpp"
#include "gui/commands/logs/event_wrappers.hpp"
#include "gui/commands/logs/logs_wrappers.hpp"
#include "gui/commands/streams.hpp"

#include "gui/commands/files/files.hpp"
#include "gui/commands/files/files_transfer.hpp"
#include "gui/commands/volume_network/network.hpp"
#include "gui/commands/volume_network/volume.hpp"
#include "gui/commands/volume_network/volume_browse.hpp"
#include "gui/commands/forward/socket_forward.hpp"
#include "gui/commands/homelab/host_key.hpp"
#include "gui/commands/tunnel/tunnel.hpp"
#include "gui/commands/log_level.hpp"
#include "gui/commands/homelab/alert_rule.hpp"
#include "gui/commands/apps/apps_installed.hpp"
#include "gui/commands/apps/apps_managed_volumes.hpp"
#include "gui/commands/apps/apps_sources.hpp"
#include "gui/commands/apps/apps_sync.hpp"
#include "gui/commands/apps/apps_deploy.hpp"
#include "gui/commands/apps/apps_remove.hpp"
#include "gui/commands/homelab/fleet.hpp"
#include "gui/commands/homelab/notification.hpp"
#include "gui/commands/homelab/scheduler.hpp"
#include "gui/commands/homelab/time_series.hpp"
#include "gui/commands/engine/cli.hpp"
#include "gui/commands/engine/engine_wrappers.hpp"
#include "gui/commands/engine/runtime.hpp"
#include "gui/commands/engine/wsl.hpp"
#include "gui/commands/engine/managed_engine.hpp"
#include "gui/commands/engine/apple_container.hpp"
#include "gui/snap_overlay/snap_commands.hpp"
#include "gui/spotlight/spotlight_commands.hpp"

#include "gui/tray/tray_command.hpp"

namespace tidewharf::gui::commands {

namespace {

// The names by family, each family in alphabetical order except the first.
// Start-up, tray and windows.
constexpr std::array<std::string_view, 7> kStartUpTrayAndWindowsNames = {
    "detach_snap_overlay", "update_snap_overlay", "navigate_main_window", "start_spotlight_drag",
    "update_global_shortcut", "set_log_level", "update_tray_menu"
};
// GUI IPC server and stream bridge.
constexpr std::array<std::string_view, 1> kGuiIpcServerAndStreamBridgeNames = {
    "stop_stream"
};
// GUI state and terminal sessions.
constexpr std::array<std::string_view, 8> kGuiStateAndTerminalSessionsNames = {
    "handle_terminal_event", "open_terminal", "ping_host", "probe_runtime_socket", "probe_runtime_tcp",
    "resize_terminal", "validate_socket_path", "validate_tcp_address"
};
// GUI container, image and build commands.
constexpr std::array<std::string_view, 34> kGuiContainerImageAndBuildCommandsNames = {
    "build_image", "check_image_upgrade", "clear_digest_cache", "commit_container", "create_and_run_container",
    "create_container", "export_image", "get_hub_image_detail", "get_hub_image_tags", "get_image_stats",
    "image_history", "import_image", "inspect_container_config", "inspect_image", "inspect_registry_image",
    "list_container", "list_image", "pause_container", "prune_images", "pull_image", "push_image",
    "recreate_container_with_ports", "remove_container", "remove_image", "rename_container",
    "restart_container", "search_hub_images", "search_images", "start_container", "stop_container",
    "tag_image", "test_registry_connection", "unpause_container", "upgrade_container"
};
// GUI compose, volume, network and file commands.
constexpr std::array<std::string_view, 44> kGuiComposeVolumeNetworkAndFileCommandsNames = {
    "ack_network_create_reserve", "ack_volume_create_reserve", "calculate_relative_path",
    "cancel_network_create", "cancel_volume_create", "check_volume_browser_image", "compose_editor_apply",
    "compose_editor_check_capability", "compose_editor_create_stack_file", "compose_editor_default_stacks_dir",
    "compose_editor_validate", "compose_pull", "compose_remove", "compose_restart", "compose_start",
    "compose_stop", "compose_toolchain_status", "compose_up", "connect_container_to_network", "create_network",
    "create_volume", "create_volume_browser", "delete_container_files", "deploy_compose_stack",
    "disconnect_container_from_network", "download_file_to_local", "download_folder_from_container",
    "download_from_container", "inspect_network", "inspect_volume", "list_compose_projects",
    "list_container_files", "list_networks", "list_volumes", "prune_volumes", "pull_volume_browser_image",
    "remove_network", "remove_volume", "remove_volume_browser", "reserve_network_create",
    "reserve_volume_create", "save_file_content", "upload_file_to_container", "upload_folder_to_container"
};
// GUI logs, statistics and engine events.
constexpr std::array<std::string_view, 15> kGuiLogsStatisticsAndEngineEventsNames = {
    "all_containers_stats", "clear_event_storage", "container_top", "docker_info", "export_events",
    "get_event_storage_stats", "handle_export_logs", "handle_logs", "load_historical_events", "load_more_logs",
    "monitor_events_filtered", "overview_stats", "stats", "system_df", "system_prune"
};
// GUI Kubernetes commands I.
constexpr std::array<std::string_view, 14> kGuiKubernetesCommandsINames = {
    "k8s_can_i", "k8s_delete_resource", "k8s_drain_node", "k8s_export_pod_logs", "k8s_get_cron_job",
    "k8s_get_ingress", "k8s_get_job", "k8s_get_node", "k8s_get_overview", "k8s_list_crds",
    "k8s_list_network_policies", "k8s_list_pvcs", "k8s_rerun_job", "k8s_trigger_cron_job"
};
// GUI Kubernetes commands II.
constexpr std::array<std::string_view, 14> kGuiKubernetesCommandsIiNames = {
    "k8s_apply_resource_yaml", "k8s_describe_pod", "k8s_dry_run_yaml", "k8s_get_config_map",
    "k8s_get_daemon_set", "k8s_get_deployment", "k8s_get_resource_yaml", "k8s_get_secret", "k8s_get_service",
    "k8s_get_stateful_set", "k8s_list_api_resources", "k8s_list_resources_by_type", "k8s_rollback_deployment",
    "k8s_update_secret_data"
};
// GUI Kubernetes commands III.
constexpr std::array<std::string_view, 30> kGuiKubernetesCommandsIiiNames = {
    "k8s_cordon_node", "k8s_create_namespace", "k8s_delete_namespace", "k8s_delete_pvc", "k8s_delete_secret",
    "k8s_fetch_pod_logs", "k8s_get_cluster_role_binding_detail", "k8s_get_cluster_role_rules", "k8s_get_pv",
    "k8s_get_role_binding_detail", "k8s_get_role_rules", "k8s_list_cluster_role_bindings",
    "k8s_list_cluster_roles", "k8s_list_endpoint_slices", "k8s_list_endpoints", "k8s_list_events",
    "k8s_list_hpas", "k8s_list_limit_ranges", "k8s_list_namespace_details", "k8s_list_nodes", "k8s_list_pvs",
    "k8s_list_resource_events", "k8s_list_role_bindings", "k8s_list_roles", "k8s_list_service_accounts",
    "k8s_list_storage_classes", "k8s_stream_pod_logs", "k8s_uncordon_node", "k8s_update_hpa_replicas",
    "k8s_watch_events"
};
// GUI Kubernetes commands IV.
constexpr std::array<std::string_view, 30> kGuiKubernetesCommandsIvNames = {
    "k8s_delete_config_map", "k8s_delete_job", "k8s_delete_pod", "k8s_download_secret_value", "k8s_get_pod",
    "k8s_list_config_maps", "k8s_list_cron_jobs", "k8s_list_daemon_sets", "k8s_list_deployments",
    "k8s_list_ingresses", "k8s_list_jobs", "k8s_list_namespaces", "k8s_list_pod_disruption_budgets",
    "k8s_list_pod_metrics", "k8s_list_pods", "k8s_list_replica_sets", "k8s_list_resource_quotas",
    "k8s_list_secrets", "k8s_list_services", "k8s_list_stateful_sets", "k8s_pause_deployment",
    "k8s_restart_daemon_set", "k8s_restart_deployment", "k8s_restart_stateful_set", "k8s_resume_deployment",
    "k8s_scale_deployment", "k8s_scale_stateful_set", "k8s_suspend_cron_job", "k8s_update_config_map_data",
    "k8s_update_deployment_container_image"
};
// GUI Kubernetes clusters, Helm and cluster DNS.
constexpr std::array<std::string_view, 32> kGuiKubernetesClustersHelmAndClusterDnsNames = {
    "k8s_check_k3d", "k8s_check_k3d_update", "k8s_connect_cluster", "k8s_create_cluster", "k8s_delete_cluster",
    "k8s_dns_check_system_config", "k8s_dns_get_status", "k8s_dns_set_config", "k8s_helm_check",
    "k8s_helm_get_release", "k8s_helm_get_release_history", "k8s_helm_get_release_values", "k8s_helm_install",
    "k8s_helm_install_chart", "k8s_helm_list_releases", "k8s_helm_repo_add", "k8s_helm_repo_list",
    "k8s_helm_repo_remove", "k8s_helm_repo_update", "k8s_helm_rollback", "k8s_helm_search",
    "k8s_helm_show_values", "k8s_helm_uninstall", "k8s_helm_upgrade", "k8s_import_kubeconfig",
    "k8s_install_k3d", "k8s_list_clusters", "k8s_list_kubeconfig_contexts", "k8s_open_k3d_dir",
    "k8s_start_cluster", "k8s_stop_cluster", "k8s_uninstall_k3d"
};
// GUI Kubernetes port-forward, debug and pod terminals.
constexpr std::array<std::string_view, 11> kGuiKubernetesPortForwardDebugAndPodTerminalsNames = {
    "k8s_debug_list_sessions", "k8s_debug_start", "k8s_debug_stop", "k8s_handle_terminal_event",
    "k8s_list_container_ports", "k8s_list_port_forwards", "k8s_open_terminal",
    "k8s_start_deployment_port_forward", "k8s_start_port_forward", "k8s_start_service_port_forward",
    "k8s_stop_port_forward"
};
// GUI engine management commands.
constexpr std::array<std::string_view, 30> kGuiEngineManagementCommandsNames = {
    "apple_container_disk_usage", "apply_daemon_config", "cli_status", "detect_apple_container",
    "detect_engines", "detect_wsl", "get_current_runtime_context", "get_daemon_status",
    "get_wsl_resource_usage", "import_distro", "install_cli_for_user", "latest_apple_container_release",
    "managed_engine_first_start_command", "managed_engine_repair", "managed_engine_resource_usage",
    "managed_engine_set_resources", "managed_engine_start", "managed_engine_status",
    "managed_engine_status_stream", "managed_engine_stop", "open_cli_install_dir", "read_daemon_config",
    "remove_cli_for_user", "setup_docker_engine", "start_apple_container", "start_dockerd",
    "stop_apple_container", "stop_dockerd", "unregister_distro", "write_daemon_config"
};
// Managed binaries and vulnerability scanning.
constexpr std::array<std::string_view, 6> kManagedBinariesAndVulnerabilityScanningNames = {
    "get_trivy_status", "install_trivy", "open_trivy_dir", "remove_trivy", "scan_image", "update_trivy"
};
// Docker Hub and image-upgrade watches.
constexpr std::array<std::string_view, 9> kDockerHubAndImageUpgradeWatchesNames = {
    "add_image_upgrade_watch", "bulk_add_image_upgrade_watches", "check_image_upgrade_now",
    "delete_image_upgrade_watch", "get_image_upgrade_settings", "is_image_upgrade_watched",
    "list_image_upgrade_checks", "list_image_upgrade_watches", "update_image_upgrade_settings"
};
// Cloudflare tunnels.
constexpr std::array<std::string_view, 6> kCloudflareTunnelsNames = {
    "check_cloudflared_installed", "close_container_tunnels", "close_tunnel", "create_tunnels",
    "install_cloudflared", "list_tunnels"
};
// SSH forwarding and host keys.
constexpr std::array<std::string_view, 4> kSshForwardingAndHostKeysNames = {
    "preview_ssh_host_key", "socket_forward", "trust_ssh_host_key", "unforward"
};
// Local domains, DNS and reverse proxy.
constexpr std::array<std::string_view, 6> kLocalDomainsDnsAndReverseProxyNames = {
    "create_local_domain", "delete_local_domain", "list_container_local_domains", "list_local_domains",
    "local_domain_service_get_status", "local_domain_service_perform_action"
};
// Backup planning and GUI backup commands.
constexpr std::array<std::string_view, 6> kBackupPlanningAndGuiBackupCommandsNames = {
    "backup_container", "estimate_bind_mount_size", "inspect_backup_targets", "preview_backup",
    "probe_bind_mount_target", "restore_container"
};
// App catalogue policy and GUI app commands.
constexpr std::array<std::string_view, 17> kAppCataloguePolicyAndGuiAppCommandsNames = {
    "add_template_source", "delete_template_source", "deploy_app_from_template", "discard_failed_app",
    "get_default_data_root", "get_host_app_settings", "list_app_managed_volumes", "list_installed_apps",
    "list_source_templates", "list_template_sources", "redeploy_app", "retry_failed_app",
    "set_host_app_settings", "sync_all_template_sources", "sync_template_source", "uninstall_app",
    "update_template_source"
};
// GUI homelab commands.
constexpr std::array<std::string_view, 20> kGuiHomelabCommandsNames = {
    "create_notification_channel", "delete_alert_rule", "delete_notification_channel",
    "fleet_cached_snapshots", "fleet_hosts", "fleet_round_stream", "fleet_set_host_observed",
    "list_alert_events", "list_alert_rules", "list_notification_channels", "list_scheduler_task_runs",
    "list_scheduler_tasks", "query_time_series", "reset_alert_rule_to_defaults", "run_scheduler_task_now",
    "send_test_notification", "set_scheduler_task_enabled", "update_notification_channel", "upsert_alert_rule",
    "upsert_scheduler_task"
};
// Diagnostics bundle and GUI services.
constexpr std::array<std::string_view, 3> kDiagnosticsBundleAndGuiServicesNames = {
    "create_diagnostic_bundle", "default_diagnostic_save_dir", "get_current_host_id"
};

// The families have arrays of different lengths (7, 1, 8, 34 and so on), yet std::array can deduce
// one element type because every row is a CommandFamily whose names member takes any of them. This
// list is the only source of names for the table: an array of names that has no row here adds no
// command, even if its wrappers are listed further down. The order of the rows is what
// command_families shows to callers; it does not matter to find_command, because the entries are
// sorted before any lookup.
constexpr std::array kCommandFamilies = {
    CommandFamily{"Start-up, tray and windows", kStartUpTrayAndWindowsNames},
    CommandFamily{"GUI IPC server and stream bridge", kGuiIpcServerAndStreamBridgeNames},
    CommandFamily{"GUI state and terminal sessions", kGuiStateAndTerminalSessionsNames},
    CommandFamily{"GUI container, image and build commands", kGuiContainerImageAndBuildCommandsNames},
    CommandFamily{"GUI compose, volume, network and file commands", kGuiComposeVolumeNetworkAndFileCommandsNames},
    CommandFamily{"GUI logs, statistics and engine events", kGuiLogsStatisticsAndEngineEventsNames},
    CommandFamily{"GUI Kubernetes commands I", kGuiKubernetesCommandsINames},
    CommandFamily{"GUI Kubernetes commands II", kGuiKubernetesCommandsIiNames},
    CommandFamily{"GUI Kubernetes commands III", kGuiKubernetesCommandsIiiNames},
    CommandFamily{"GUI Kubernetes commands IV", kGuiKubernetesCommandsIvNames},
    CommandFamily{"GUI Kubernetes clusters, Helm and cluster DNS", kGuiKubernetesClustersHelmAndClusterDnsNames},
    CommandFamily{"GUI Kubernetes port-forward, debug and pod terminals", kGuiKubernetesPortForwardDebugAndPodTerminalsNames},
    CommandFamily{"GUI engine management commands", kGuiEngineManagementCommandsNames},
    CommandFamily{"Managed binaries and vulnerability scanning", kManagedBinariesAndVulnerabilityScanningNames},
    CommandFamily{"Docker Hub and image-upgrade watches", kDockerHubAndImageUpgradeWatchesNames},
    CommandFamily{"Cloudflare tunnels", kCloudflareTunnelsNames},
    CommandFamily{"SSH forwarding and host keys", kSshForwardingAndHostKeysNames},
    CommandFamily{"Local domains, DNS and reverse proxy", kLocalDomainsDnsAndReverseProxyNames},
    CommandFamily{"Backup planning and GUI backup commands", kBackupPlanningAndGuiBackupCommandsNames},
    CommandFamily{"App catalogue policy and GUI app commands", kAppCataloguePolicyAndGuiAppCommandsNames},
    CommandFamily{"GUI homelab commands", kGuiHomelabCommandsNames},
    CommandFamily{"Diagnostics bundle and GUI services", kDiagnosticsBundleAndGuiServicesNames},
};

// The four commands that run on the delivering thread; every other one is a
// task of the runtime.
constexpr std::array<std::string_view, 4> kSynchronousCommands = {
    "detach_snap_overlay", "update_snap_overlay", "calculate_relative_path", "default_diagnostic_save_dir"};

// One row that ties a command name to the coroutine wrapper that carries it out. Rows are matched
// by name in entry_for, so their order and grouping in kBuiltCommands are free and need not follow
// the families. The struct is a plain aggregate, which lets the rows be written as name and
// wrapper in that order and be read in constant expressions. A row does not create a command: only
// names found in a family reach the table.
struct BuiltCommand {
  // Must be spelled exactly as in the family list, since the match is by content and by case. A
  // row with a name no family has is never picked up. The view points at a string literal, which
  // lives as long as the program, so nothing has to own or copy the text.
  std::string_view name;
  // Takes functions with the shape of the backup wrappers: a context and an invocation by
  // reference, and an awaitable string as the result. Calling one only creates the coroutine; its
  // body starts when the awaitable is awaited or spawned, so both referenced objects have to live
  // until it ends.
  SpawnedWrapper spawned;
};

// The commands whose wrappers this build has.
// A plain array: past 256 entries std::array's deduction guide is too deep to compile.
constexpr BuiltCommand kBuiltCommands[] = {
    BuiltCommand{"stop_stream", stream_wrappers::stop_stream},
    // Engine endpoint and host checks.
    BuiltCommand{"validate_socket_path", engine_wrappers::validate_socket_path},
    BuiltCommand{"validate_tcp_address", engine_wrappers::validate_tcp_address},
    BuiltCommand{"probe_runtime_socket", engine_wrappers::probe_runtime_socket},
    BuiltCommand{"probe_runtime_tcp", engine_wrappers::probe_runtime_tcp},
    BuiltCommand{"ping_host", engine_wrappers::ping_host},
    // Container terminals.
    BuiltCommand{"open_terminal", container_wrappers::open_terminal},
    BuiltCommand{"resize_terminal", container_wrappers::resize_terminal},
    BuiltCommand{"handle_terminal_event", container_wrappers::handle_terminal_event},
    BuiltCommand{"check_image_upgrade", image_commands::check_image_upgrade},
    BuiltCommand{"fleet_round_stream", fleet_wrappers::fleet_round_stream},
    // Engine events: the live view and the stored history.
    BuiltCommand{"monitor_events_filtered", event_wrappers::monitor_events_filtered},
    BuiltCommand{"load_historical_events", event_wrappers::load_historical_events},
    BuiltCommand{"export_events", event_wrappers::export_events},
    BuiltCommand{"get_event_storage_stats", event_wrappers::get_event_storage_stats},
    BuiltCommand{"clear_event_storage", event_wrappers::clear_event_storage},

    // Logs, statistics, system data and processes.
    BuiltCommand{"handle_logs", logs_wrappers::handle_logs},
    BuiltCommand{"load_more_logs", logs_wrappers::load_more_logs},
    BuiltCommand{"handle_export_logs", logs_wrappers::handle_export_logs},
    BuiltCommand{"stats", container_wrappers::stats},
    BuiltCommand{"docker_info", container_wrappers::docker_info},
    BuiltCommand{"overview_stats", container_wrappers::overview_stats},
    BuiltCommand{"all_containers_stats", container_wrappers::all_containers_stats},
    BuiltCommand{"system_df", engine_wrappers::system_df},
    BuiltCommand{"system_prune", engine_wrappers::system_prune},
    BuiltCommand{"container_top", container_wrappers::container_top},

    // Backup planning and GUI backup commands.
    BuiltCommand{"backup_container", wrappers::backup_container},
    BuiltCommand{"restore_container", wrappers::restore_container},
    BuiltCommand{"inspect_backup_targets", wrappers::inspect_backup_targets},
    BuiltCommand{"preview_backup", wrappers::preview_backup},
    BuiltCommand{"probe_bind_mount_target", wrappers::probe_bind_mount_target},
    BuiltCommand{"estimate_bind_mount_size", wrappers::estimate_bind_mount_size},

    // Volumes and networks.
    BuiltCommand{"list_volumes", volume_wrappers::list_volumes},
    BuiltCommand{"inspect_volume", volume_wrappers::inspect_volume},
    BuiltCommand{"create_volume", volume_wrappers::create_volume},
    BuiltCommand{"remove_volume", volume_wrappers::remove_volume},
    BuiltCommand{"prune_volumes", volume_wrappers::prune_volumes},
    BuiltCommand{"reserve_volume_create", volume_wrappers::reserve_volume_create},
    BuiltCommand{"ack_volume_create_reserve", volume_wrappers::ack_volume_create_reserve},
    BuiltCommand{"cancel_volume_create", volume_wrappers::cancel_volume_create},
    BuiltCommand{"list_networks", network_wrappers::list_networks},
    BuiltCommand{"inspect_network", network_wrappers::inspect_network},
    BuiltCommand{"create_network", network_wrappers::create_network},
    BuiltCommand{"remove_network", network_wrappers::remove_network},
    BuiltCommand{"connect_container_to_network", network_wrappers::connect_container_to_network},
    BuiltCommand{"disconnect_container_from_network", network_wrappers::disconnect_container_from_network},
    BuiltCommand{"reserve_network_create", network_wrappers::reserve_network_create},
    BuiltCommand{"ack_network_create_reserve", network_wrappers::ack_network_create_reserve},
    BuiltCommand{"cancel_network_create", network_wrappers::cancel_network_create},
    BuiltCommand{"list_container_files", files_wrappers::list_container_files},
    BuiltCommand{"save_file_content", files_wrappers::save_file_content},
    BuiltCommand{"delete_container_files", files_wrappers::delete_container_files},
    BuiltCommand{"download_from_container", files_wrappers::download_from_container},
    BuiltCommand{"download_file_to_local", files_wrappers::download_file_to_local},
    BuiltCommand{"download_folder_from_container", files_wrappers::download_folder_from_container},
    BuiltCommand{"upload_file_to_container", files_wrappers::upload_file_to_container},
    BuiltCommand{"upload_folder_to_container", files_wrappers::upload_folder_to_container},
    BuiltCommand{"check_volume_browser_image", volume_browse_wrappers::check_volume_browser_image},
    BuiltCommand{"create_volume_browser", volume_browse_wrappers::create_volume_browser},
    BuiltCommand{"remove_volume_browser", volume_browse_wrappers::remove_volume_browser},
    BuiltCommand{"pull_volume_browser_image", volume_browse_wrappers::pull_volume_browser_image},

    // GUI container, image and build commands.
    BuiltCommand{"rename_container", container_commands::rename_container},
    BuiltCommand{"start_container", container_commands::start_container},
    BuiltCommand{"stop_container", container_commands::stop_container},
    BuiltCommand{"restart_container", container_commands::restart_container},
    BuiltCommand{"pause_container", container_commands::pause_container},
    BuiltCommand{"unpause_container", container_commands::unpause_container},
    BuiltCommand{"remove_container", container_commands::remove_container},
    BuiltCommand{"list_container", container_commands::list_container},
    BuiltCommand{"inspect_container_config", container_commands::inspect_container_config},
    BuiltCommand{"create_container", container_commands::create_container},
    BuiltCommand{"create_and_run_container", container_commands::create_and_run_container},
    BuiltCommand{"commit_container", container_commands::commit_container},
    BuiltCommand{"list_image", image_commands::list_image},
    BuiltCommand{"inspect_image", image_commands::inspect_image},
    BuiltCommand{"tag_image", image_commands::tag_image},
    BuiltCommand{"remove_image", image_commands::remove_image},
    BuiltCommand{"prune_images", image_commands::prune_images},
    BuiltCommand{"image_history", image_commands::image_history},
    BuiltCommand{"search_images", image_commands::search_images},
    BuiltCommand{"export_image", image_commands::export_image},
    BuiltCommand{"import_image", image_commands::import_image},
    BuiltCommand{"get_image_stats", image_commands::get_image_stats},
    BuiltCommand{"clear_digest_cache", image_commands::clear_digest_cache},
    BuiltCommand{"pull_image", image_commands::pull_image},
    BuiltCommand{"push_image", image_commands::push_image},
    BuiltCommand{"test_registry_connection", registry_commands::test_registry_connection},
    BuiltCommand{"inspect_registry_image", registry_commands::inspect_registry_image},
    BuiltCommand{"search_hub_images", hub_commands::search_hub_images},
    BuiltCommand{"get_hub_image_detail", hub_commands::get_hub_image_detail},
    BuiltCommand{"get_hub_image_tags", hub_commands::get_hub_image_tags},

    // The command palette and the log level.
    BuiltCommand{"navigate_main_window", spotlight::spotlight_wrappers::navigate_main_window},
    BuiltCommand{"update_global_shortcut", spotlight::spotlight_wrappers::update_global_shortcut},
    BuiltCommand{"start_spotlight_drag", spotlight::spotlight_wrappers::start_spotlight_drag},
    BuiltCommand{"set_log_level", log_level_wrappers::set_log_level},

    // The command-line program's per-user install.
    BuiltCommand{"cli_status", cli_commands::cli_status},
    BuiltCommand{"install_cli_for_user", cli_commands::install_cli_for_user},
    BuiltCommand{"remove_cli_for_user", cli_commands::remove_cli_for_user},
    BuiltCommand{"open_cli_install_dir", cli_commands::open_cli_install_dir},

    // The current engine connection's runtime context and the WSL2 engine.
    BuiltCommand{"get_current_runtime_context", runtime_commands::get_current_runtime_context},
    BuiltCommand{"detect_wsl", wsl_commands::detect_wsl},
    BuiltCommand{"get_daemon_status", wsl_commands::get_daemon_status},
    BuiltCommand{"start_dockerd", wsl_commands::start_dockerd},
    BuiltCommand{"stop_dockerd", wsl_commands::stop_dockerd},
    BuiltCommand{"unregister_distro", wsl_commands::unregister_distro},
    BuiltCommand{"get_wsl_resource_usage", wsl_commands::get_wsl_resource_usage},
    BuiltCommand{"read_daemon_config", wsl_commands::read_daemon_config},
    BuiltCommand{"write_daemon_config", wsl_commands::write_daemon_config},
    BuiltCommand{"apply_daemon_config", wsl_commands::apply_daemon_config},
    BuiltCommand{"managed_engine_first_start_command",
                 managed_engine_commands::managed_engine_first_start_command},
    BuiltCommand{"managed_engine_status", managed_engine_commands::managed_engine_status},
    BuiltCommand{"managed_engine_status_stream", managed_engine_commands::managed_engine_status_stream},
    BuiltCommand{"detect_engines", managed_engine_commands::detect_engines},
    BuiltCommand{"managed_engine_start", managed_engine_commands::managed_engine_start},
    BuiltCommand{"managed_engine_stop", managed_engine_commands::managed_engine_stop},
    BuiltCommand{"managed_engine_repair", managed_engine_commands::managed_engine_repair},
    BuiltCommand{"managed_engine_set_resources", managed_engine_commands::managed_engine_set_resources},
    BuiltCommand{"managed_engine_resource_usage", managed_engine_commands::managed_engine_resource_usage},
    BuiltCommand{"import_distro", wsl_commands::import_distro},
    BuiltCommand{"setup_docker_engine", wsl_commands::setup_docker_engine},
    BuiltCommand{"detect_apple_container", apple_container_commands::detect_apple_container},
    BuiltCommand{"start_apple_container", apple_container_commands::start_apple_container},
    BuiltCommand{"stop_apple_container", apple_container_commands::stop_apple_container},
    BuiltCommand{"apple_container_disk_usage", apple_container_commands::apple_container_disk_usage},
    BuiltCommand{"latest_apple_container_release", apple_container_commands::latest_apple_container_release},

    // Container recreates: upgrade and port exposure.
    BuiltCommand{"upgrade_container", recreate_commands::upgrade_container},
    BuiltCommand{"recreate_container_with_ports", recreate_commands::recreate_container_with_ports},

    // The tray menu.
    BuiltCommand{"update_tray_menu", tray::wrappers::update_tray_menu},

    // Compose projects and the compose editor.
    BuiltCommand{"list_compose_projects", compose_wrappers::list_compose_projects},
    BuiltCommand{"compose_up", compose_wrappers::compose_up},
    BuiltCommand{"compose_pull", compose_wrappers::compose_pull},
    BuiltCommand{"compose_toolchain_status", compose_wrappers::compose_toolchain_status},
    BuiltCommand{"compose_restart", compose_wrappers::compose_restart},
    BuiltCommand{"compose_stop", compose_wrappers::compose_stop},
    BuiltCommand{"compose_start", compose_wrappers::compose_start},
    BuiltCommand{"compose_remove", compose_wrappers::compose_remove},
    BuiltCommand{"deploy_compose_stack", compose_wrappers::deploy_compose_stack},
    BuiltCommand{"compose_editor_apply", compose_editor_wrappers::compose_editor_apply},
    BuiltCommand{"compose_editor_validate", compose_editor_wrappers::compose_editor_validate},
    BuiltCommand{"compose_editor_check_capability", compose_editor_wrappers::compose_editor_check_capability},
    BuiltCommand{"compose_editor_create_stack_file", compose_editor_wrappers::compose_editor_create_stack_file},
    BuiltCommand{"compose_editor_default_stacks_dir", compose_editor_wrappers::compose_editor_default_stacks_dir},

    // The image build.
    BuiltCommand{"build_image", build_commands::build_image},

    // Home-lab: fleet, scheduled tasks, notification channels, alert rules
    // and container statistics.
    BuiltCommand{"fleet_hosts", fleet_wrappers::fleet_hosts},
    BuiltCommand{"fleet_cached_snapshots", fleet_wrappers::fleet_cached_snapshots},
    BuiltCommand{"fleet_set_host_observed", fleet_wrappers::fleet_set_host_observed},
    BuiltCommand{"list_scheduler_tasks", scheduler_wrappers::list_scheduler_tasks},
    BuiltCommand{"upsert_scheduler_task", scheduler_wrappers::upsert_scheduler_task},
    BuiltCommand{"set_scheduler_task_enabled", scheduler_wrappers::set_scheduler_task_enabled},
    BuiltCommand{"run_scheduler_task_now", scheduler_wrappers::run_scheduler_task_now},
    BuiltCommand{"list_scheduler_task_runs", scheduler_wrappers::list_scheduler_task_runs},
    BuiltCommand{"list_notification_channels", notification_wrappers::list_notification_channels},
    BuiltCommand{"send_test_notification", notification_wrappers::send_test_notification},
    BuiltCommand{"create_notification_channel", notification_wrappers::create_notification_channel},
    BuiltCommand{"update_notification_channel", notification_wrappers::update_notification_channel},
    BuiltCommand{"delete_notification_channel", notification_wrappers::delete_notification_channel},
    BuiltCommand{"list_alert_rules", alert_rule_wrappers::list_alert_rules},
    BuiltCommand{"list_alert_events", alert_rule_wrappers::list_alert_events},
    BuiltCommand{"upsert_alert_rule", alert_rule_wrappers::upsert_alert_rule},
    BuiltCommand{"delete_alert_rule", alert_rule_wrappers::delete_alert_rule},
    BuiltCommand{"reset_alert_rule_to_defaults", alert_rule_wrappers::reset_alert_rule_to_defaults},
    BuiltCommand{"query_time_series", time_series_wrappers::query_time_series},
    // Local Domains and the Local Domain service.
    BuiltCommand{"create_local_domain", local_domain_wrappers::create_local_domain},
    BuiltCommand{"list_local_domains", local_domain_wrappers::list_local_domains},
    BuiltCommand{"list_container_local_domains", local_domain_wrappers::list_container_local_domains},
    BuiltCommand{"delete_local_domain", local_domain_wrappers::delete_local_domain},
    BuiltCommand{"local_domain_service_get_status", local_domain_wrappers::local_domain_service_get_status},
    BuiltCommand{"local_domain_service_perform_action", local_domain_wrappers::local_domain_service_perform_action},

    // Cluster DNS settings.
    BuiltCommand{"k8s_dns_get_status", k8s_dns_wrappers::k8s_dns_get_status},
    BuiltCommand{"k8s_dns_check_system_config", k8s_dns_wrappers::k8s_dns_check_system_config},
    BuiltCommand{"k8s_dns_set_config", k8s_dns_wrappers::k8s_dns_set_config},
    // Kubernetes port-forwards.
    BuiltCommand{"k8s_start_port_forward", k8s::port_forward_commands::k8s_start_port_forward},
    BuiltCommand{"k8s_list_port_forwards", k8s::port_forward_commands::k8s_list_port_forwards},
    BuiltCommand{"k8s_stop_port_forward", k8s::port_forward_commands::k8s_stop_port_forward},
    BuiltCommand{"k8s_start_service_port_forward", k8s::port_forward_commands::k8s_start_service_port_forward},
    BuiltCommand{"k8s_start_deployment_port_forward", k8s::port_forward_commands::k8s_start_deployment_port_forward},
    // Debug sessions.
    BuiltCommand{"k8s_debug_start", k8s::debug_commands::k8s_debug_start},
    BuiltCommand{"k8s_debug_stop", k8s::debug_commands::k8s_debug_stop},
    BuiltCommand{"k8s_debug_list_sessions", k8s::debug_commands::k8s_debug_list_sessions},
    BuiltCommand{"k8s_list_container_ports", k8s::debug_commands::k8s_list_container_ports},
    // Pod terminals.
    BuiltCommand{"k8s_open_terminal", k8s::terminal_commands::k8s_open_terminal},
    BuiltCommand{"k8s_handle_terminal_event", k8s::terminal_commands::k8s_handle_terminal_event},
    // Choosing the engine, SSH host keys and quick tunnels.
    BuiltCommand{"socket_forward", forward_wrappers::socket_forward},
    BuiltCommand{"unforward", forward_wrappers::unforward},
    BuiltCommand{"preview_ssh_host_key", host_key_wrappers::preview_ssh_host_key},
    BuiltCommand{"trust_ssh_host_key", host_key_wrappers::trust_ssh_host_key},
    BuiltCommand{"check_cloudflared_installed", tunnel_wrappers::check_cloudflared_installed},
    BuiltCommand{"install_cloudflared", tunnel_wrappers::install_cloudflared},
    BuiltCommand{"create_tunnels", tunnel_wrappers::create_tunnels},
    BuiltCommand{"list_tunnels", tunnel_wrappers::list_tunnels},
    BuiltCommand{"close_tunnel", tunnel_wrappers::close_tunnel},
    BuiltCommand{"close_container_tunnels", tunnel_wrappers::close_container_tunnels},
    // Kubernetes clusters: k3d, kubeconfig contexts, connections, the tools.
    BuiltCommand{"k8s_check_k3d", k8s::k8s_commands::k8s_check_k3d},
    BuiltCommand{"k8s_list_clusters", k8s::k8s_commands::k8s_list_clusters},
    BuiltCommand{"k8s_start_cluster", k8s::k8s_commands::k8s_start_cluster},
    BuiltCommand{"k8s_stop_cluster", k8s::k8s_commands::k8s_stop_cluster},
    BuiltCommand{"k8s_delete_cluster", k8s::k8s_commands::k8s_delete_cluster},
    BuiltCommand{"k8s_create_cluster", k8s::k8s_commands::k8s_create_cluster},
    BuiltCommand{"k8s_list_kubeconfig_contexts", k8s::k8s_commands::k8s_list_kubeconfig_contexts},
    BuiltCommand{"k8s_import_kubeconfig", k8s::k8s_commands::k8s_import_kubeconfig},
    BuiltCommand{"k8s_connect_cluster", k8s::k8s_commands::k8s_connect_cluster},
    BuiltCommand{"k8s_check_k3d_update", k8s::k8s_commands::k8s_check_k3d_update},
    BuiltCommand{"k8s_uninstall_k3d", k8s::k8s_commands::k8s_uninstall_k3d},
    BuiltCommand{"k8s_open_k3d_dir", k8s::k8s_commands::k8s_open_k3d_dir},
    BuiltCommand{"k8s_helm_install", k8s::k8s_commands::k8s_helm_install},
    BuiltCommand{"k8s_helm_check", k8s::k8s_commands::k8s_helm_check},
    BuiltCommand{"k8s_install_k3d", k8s::k8s_commands::k8s_install_k3d},
    // Helm: repositories, charts, release changes and release reads.
    BuiltCommand{"k8s_helm_repo_list", k8s::k8s_commands::k8s_helm_repo_list},
    BuiltCommand{"k8s_helm_repo_add", k8s::k8s_commands::k8s_helm_repo_add},
    BuiltCommand{"k8s_helm_repo_remove", k8s::k8s_commands::k8s_helm_repo_remove},
    BuiltCommand{"k8s_helm_repo_update", k8s::k8s_commands::k8s_helm_repo_update},
    BuiltCommand{"k8s_helm_search", k8s::k8s_commands::k8s_helm_search},
    BuiltCommand{"k8s_helm_show_values", k8s::k8s_commands::k8s_helm_show_values},
    BuiltCommand{"k8s_helm_install_chart", k8s::k8s_commands::k8s_helm_install_chart},
    BuiltCommand{"k8s_helm_upgrade", k8s::k8s_commands::k8s_helm_upgrade},
    BuiltCommand{"k8s_helm_rollback", k8s::k8s_commands::k8s_helm_rollback},
    BuiltCommand{"k8s_helm_uninstall", k8s::k8s_commands::k8s_helm_uninstall},
    BuiltCommand{"k8s_helm_list_releases", k8s::k8s_commands::k8s_helm_list_releases},
    BuiltCommand{"k8s_helm_get_release", k8s::k8s_commands::k8s_helm_get_release},
    BuiltCommand{"k8s_helm_get_release_history", k8s::k8s_commands::k8s_helm_get_release_history},
    BuiltCommand{"k8s_helm_get_release_values", k8s::k8s_commands::k8s_helm_get_release_values},
    // The diagnostics bundle.
    BuiltCommand{"create_diagnostic_bundle", diagnostic_wrappers::create_diagnostic_bundle},
    BuiltCommand{"get_current_host_id", diagnostic_wrappers::get_current_host_id},

    // Kubernetes live views: events and pod logs.
    BuiltCommand{"k8s_watch_events", k8s::k8s_commands::k8s_watch_events},
    BuiltCommand{"k8s_list_resource_events", k8s::k8s_commands::k8s_list_resource_events},
    BuiltCommand{"k8s_list_events", k8s::k8s_commands::k8s_list_events},
    BuiltCommand{"k8s_stream_pod_logs", k8s::k8s_commands::k8s_stream_pod_logs},
    BuiltCommand{"k8s_fetch_pod_logs", k8s::k8s_commands::k8s_fetch_pod_logs},
    BuiltCommand{"k8s_export_pod_logs", k8s::k8s_commands::k8s_export_pod_logs},
    // Kubernetes views: pods, workloads, nodes and namespaces.
    BuiltCommand{"k8s_list_pods", k8s::k8s_commands::k8s_list_pods},
    BuiltCommand{"k8s_describe_pod", k8s::k8s_commands::k8s_describe_pod},
    BuiltCommand{"k8s_list_deployments", k8s::k8s_commands::k8s_list_deployments},
    BuiltCommand{"k8s_get_deployment", k8s::k8s_commands::k8s_get_deployment},
    BuiltCommand{"k8s_list_stateful_sets", k8s::k8s_commands::k8s_list_stateful_sets},
    BuiltCommand{"k8s_get_stateful_set", k8s::k8s_commands::k8s_get_stateful_set},
    BuiltCommand{"k8s_list_daemon_sets", k8s::k8s_commands::k8s_list_daemon_sets},
    BuiltCommand{"k8s_get_daemon_set", k8s::k8s_commands::k8s_get_daemon_set},
    BuiltCommand{"k8s_list_replica_sets", k8s::k8s_commands::k8s_list_replica_sets},
    BuiltCommand{"k8s_list_jobs", k8s::k8s_commands::k8s_list_jobs},
    BuiltCommand{"k8s_get_job", k8s::k8s_commands::k8s_get_job},
    BuiltCommand{"k8s_list_cron_jobs", k8s::k8s_commands::k8s_list_cron_jobs},
    BuiltCommand{"k8s_get_cron_job", k8s::k8s_commands::k8s_get_cron_job},
    BuiltCommand{"k8s_list_nodes", k8s::k8s_commands::k8s_list_nodes},
    BuiltCommand{"k8s_get_node", k8s::k8s_commands::k8s_get_node},
    BuiltCommand{"k8s_list_namespaces", k8s::k8s_commands::k8s_list_namespaces},
    // Services, networking, configuration, storage, access control.
    BuiltCommand{"k8s_list_services", k8s::k8s_commands::k8s_list_services},
    BuiltCommand{"k8s_get_service", k8s::k8s_commands::k8s_get_service},
    BuiltCommand{"k8s_list_ingresses", k8s::k8s_commands::k8s_list_ingresses},
    BuiltCommand{"k8s_get_ingress", k8s::k8s_commands::k8s_get_ingress},
    BuiltCommand{"k8s_list_endpoints", k8s::k8s_commands::k8s_list_endpoints},
    BuiltCommand{"k8s_list_endpoint_slices", k8s::k8s_commands::k8s_list_endpoint_slices},
    BuiltCommand{"k8s_list_config_maps", k8s::k8s_commands::k8s_list_config_maps},
    BuiltCommand{"k8s_get_config_map", k8s::k8s_commands::k8s_get_config_map},
    BuiltCommand{"k8s_list_secrets", k8s::k8s_commands::k8s_list_secrets},
    BuiltCommand{"k8s_list_pvcs", k8s::k8s_commands::k8s_list_pvcs},
    BuiltCommand{"k8s_list_pvs", k8s::k8s_commands::k8s_list_pvs},
    BuiltCommand{"k8s_get_pv", k8s::k8s_commands::k8s_get_pv},
    BuiltCommand{"k8s_list_storage_classes", k8s::k8s_commands::k8s_list_storage_classes},
    BuiltCommand{"k8s_get_overview", k8s::k8s_commands::k8s_get_overview},
    BuiltCommand{"k8s_list_network_policies", k8s::k8s_commands::k8s_list_network_policies},
    BuiltCommand{"k8s_list_crds", k8s::k8s_commands::k8s_list_crds},
    BuiltCommand{"k8s_list_service_accounts", k8s::k8s_commands::k8s_list_service_accounts},
    BuiltCommand{"k8s_list_roles", k8s::k8s_commands::k8s_list_roles},
    BuiltCommand{"k8s_get_role_rules", k8s::k8s_commands::k8s_get_role_rules},
    BuiltCommand{"k8s_list_cluster_roles", k8s::k8s_commands::k8s_list_cluster_roles},
    BuiltCommand{"k8s_get_cluster_role_rules", k8s::k8s_commands::k8s_get_cluster_role_rules},
    BuiltCommand{"k8s_list_role_bindings", k8s::k8s_commands::k8s_list_role_bindings},
    BuiltCommand{"k8s_get_role_binding_detail", k8s::k8s_commands::k8s_get_role_binding_detail},
    BuiltCommand{"k8s_list_cluster_role_bindings", k8s::k8s_commands::k8s_list_cluster_role_bindings},
    BuiltCommand{"k8s_get_cluster_role_binding_detail", k8s::k8s_commands::k8s_get_cluster_role_binding_detail},
    // Pod rows and metrics, namespace rows, budgets, quotas, limits, autoscalers.
    BuiltCommand{"k8s_get_pod", k8s::k8s_commands::k8s_get_pod},
    BuiltCommand{"k8s_list_namespace_details", k8s::k8s_commands::k8s_list_namespace_details},
    BuiltCommand{"k8s_list_pod_metrics", k8s::k8s_commands::k8s_list_pod_metrics},
    BuiltCommand{"k8s_list_pod_disruption_budgets", k8s::k8s_commands::k8s_list_pod_disruption_budgets},
    BuiltCommand{"k8s_list_resource_quotas", k8s::k8s_commands::k8s_list_resource_quotas},
    BuiltCommand{"k8s_list_limit_ranges", k8s::k8s_commands::k8s_list_limit_ranges},
    BuiltCommand{"k8s_list_hpas", k8s::k8s_commands::k8s_list_hpas},
    // The Kubernetes changes: patches, deletes, the drain, job runs, secret edits, the access check.
    BuiltCommand{"k8s_scale_deployment", k8s::k8s_commands::k8s_scale_deployment},
    BuiltCommand{"k8s_pause_deployment", k8s::k8s_commands::k8s_pause_deployment},
    BuiltCommand{"k8s_resume_deployment", k8s::k8s_commands::k8s_resume_deployment},
    BuiltCommand{"k8s_restart_deployment", k8s::k8s_commands::k8s_restart_deployment},
    BuiltCommand{"k8s_update_deployment_container_image", k8s::k8s_commands::k8s_update_deployment_container_image},
    BuiltCommand{"k8s_rollback_deployment", k8s::k8s_commands::k8s_rollback_deployment},
    BuiltCommand{"k8s_scale_stateful_set", k8s::k8s_commands::k8s_scale_stateful_set},
    BuiltCommand{"k8s_restart_stateful_set", k8s::k8s_commands::k8s_restart_stateful_set},
    BuiltCommand{"k8s_restart_daemon_set", k8s::k8s_commands::k8s_restart_daemon_set},
    BuiltCommand{"k8s_delete_job", k8s::k8s_commands::k8s_delete_job},
    BuiltCommand{"k8s_rerun_job", k8s::k8s_commands::k8s_rerun_job},
    BuiltCommand{"k8s_suspend_cron_job", k8s::k8s_commands::k8s_suspend_cron_job},
    BuiltCommand{"k8s_trigger_cron_job", k8s::k8s_commands::k8s_trigger_cron_job},
    BuiltCommand{"k8s_delete_config_map", k8s::k8s_commands::k8s_delete_config_map},
    BuiltCommand{"k8s_update_config_map_data", k8s::k8s_commands::k8s_update_config_map_data},
    BuiltCommand{"k8s_get_secret", k8s::k8s_commands::k8s_get_secret},
    BuiltCommand{"k8s_update_secret_data", k8s::k8s_commands::k8s_update_secret_data},
    BuiltCommand{"k8s_download_secret_value", k8s::k8s_commands::k8s_download_secret_value},
    BuiltCommand{"k8s_delete_secret", k8s::k8s_commands::k8s_delete_secret},
    BuiltCommand{"k8s_cordon_node", k8s::k8s_commands::k8s_cordon_node},
    BuiltCommand{"k8s_uncordon_node", k8s::k8s_commands::k8s_uncordon_node},
    BuiltCommand{"k8s_drain_node", k8s::k8s_commands::k8s_drain_node},
    BuiltCommand{"k8s_create_namespace", k8s::k8s_commands::k8s_create_namespace},
    BuiltCommand{"k8s_delete_namespace", k8s::k8s_commands::k8s_delete_namespace},
    BuiltCommand{"k8s_delete_pvc", k8s::k8s_commands::k8s_delete_pvc},
    BuiltCommand{"k8s_delete_pod", k8s::k8s_commands::k8s_delete_pod},
    BuiltCommand{"k8s_update_hpa_replicas", k8s::k8s_commands::k8s_update_hpa_replicas},
    BuiltCommand{"k8s_can_i", k8s::k8s_commands::k8s_can_i},
    // The vulnerability scanner and image scans.
    BuiltCommand{"get_trivy_status", trivy_commands::get_trivy_status},
    BuiltCommand{"install_trivy", trivy_commands::install_trivy},
    BuiltCommand{"update_trivy", trivy_commands::update_trivy},
    BuiltCommand{"remove_trivy", trivy_commands::remove_trivy},
    BuiltCommand{"open_trivy_dir", trivy_commands::open_trivy_dir},
    BuiltCommand{"scan_image", trivy_commands::scan_image},
    // Any resource type: discovery, browser, delete and YAML.
    BuiltCommand{"k8s_list_api_resources", k8s::k8s_commands::k8s_list_api_resources},
    BuiltCommand{"k8s_list_resources_by_type", k8s::k8s_commands::k8s_list_resources_by_type},
    BuiltCommand{"k8s_delete_resource", k8s::k8s_commands::k8s_delete_resource},
    BuiltCommand{"k8s_get_resource_yaml", k8s::k8s_commands::k8s_get_resource_yaml},
    BuiltCommand{"k8s_dry_run_yaml", k8s::k8s_commands::k8s_dry_run_yaml},
    BuiltCommand{"k8s_apply_resource_yaml", k8s::k8s_commands::k8s_apply_resource_yaml},
    // Image-upgrade watches, their checks and settings.
    BuiltCommand{"list_image_upgrade_watches", image_upgrade_commands::list_image_upgrade_watches},
    BuiltCommand{"add_image_upgrade_watch", image_upgrade_commands::add_image_upgrade_watch},
    BuiltCommand{"delete_image_upgrade_watch", image_upgrade_commands::delete_image_upgrade_watch},
    BuiltCommand{"bulk_add_image_upgrade_watches", image_upgrade_commands::bulk_add_image_upgrade_watches},
    BuiltCommand{"is_image_upgrade_watched", image_upgrade_commands::is_image_upgrade_watched},
    BuiltCommand{"list_image_upgrade_checks", image_upgrade_commands::list_image_upgrade_checks},
    BuiltCommand{"check_image_upgrade_now", image_upgrade_commands::check_image_upgrade_now},
    BuiltCommand{"get_image_upgrade_settings", image_upgrade_commands::get_image_upgrade_settings},
    BuiltCommand{"update_image_upgrade_settings", image_upgrade_commands::update_image_upgrade_settings},
    // The app catalogue's template sources and their synchronisation.
    BuiltCommand{"list_template_sources", apps_sources_wrappers::list_template_sources},
    BuiltCommand{"add_template_source", apps_sources_wrappers::add_template_source},
    BuiltCommand{"update_template_source", apps_sources_wrappers::update_template_source},
    BuiltCommand{"delete_template_source", apps_sources_wrappers::delete_template_source},
    BuiltCommand{"list_source_templates", apps_sources_wrappers::list_source_templates},
    BuiltCommand{"sync_template_source", apps_sync_wrappers::sync_template_source},
    BuiltCommand{"sync_all_template_sources", apps_sync_wrappers::sync_all_template_sources},
    // Installed apps: deploy, deploy again, discard, uninstall.
    BuiltCommand{"deploy_app_from_template", apps_wrappers::deploy_app_from_template},
    BuiltCommand{"redeploy_app", apps_wrappers::redeploy_app},
    BuiltCommand{"retry_failed_app", apps_wrappers::retry_failed_app},
    BuiltCommand{"discard_failed_app", apps_wrappers::discard_failed_app},
    BuiltCommand{"uninstall_app", apps_wrappers::uninstall_app},
    // Installed apps, their volumes and each host's apps data root.
    BuiltCommand{"list_installed_apps", apps_installed_wrappers::list_installed_apps},
    BuiltCommand{"get_host_app_settings", apps_installed_wrappers::get_host_app_settings},
    BuiltCommand{"set_host_app_settings", apps_installed_wrappers::set_host_app_settings},
    BuiltCommand{"get_default_data_root", apps_installed_wrappers::get_default_data_root},
    BuiltCommand{"list_app_managed_volumes", apps_volumes_wrappers::list_app_managed_volumes},
};

// The counterpart of BuiltCommand for commands that run on the delivering thread. It is a type of
// its own because the wrapper has a different type, so a wrapper put in the wrong list fails to
// compile unless its signature fits there. A row here supplies the wrapper only; the mode is taken
// from kSynchronousCommands, so such a command has to be named in both lists. At present the two
// hold the same four names, in a different order.
struct BuiltSynchronousCommand {
  // Compared with the family name in the same way as in BuiltCommand. The same name must also
  // stand in kSynchronousCommands, or the entry gets this wrapper without the synchronous mode.
  std::string_view name;
  // Copied into the entry's synchronous member, while its spawned member is left as it was. The
  // function runs on the thread that delivers the command, so time spent in it holds that thread
  // up.
  SynchronousWrapper synchronous;
};

// The synchronous commands whose wrappers this build has.
constexpr std::array kBuiltSynchronousCommands = {
    BuiltSynchronousCommand{"calculate_relative_path", files_wrappers::calculate_relative_path},
    // The snap overlay over the page's maximise button.
    BuiltSynchronousCommand{"update_snap_overlay", snap_overlay::snap_wrappers::update_snap_overlay},
    BuiltSynchronousCommand{"detach_snap_overlay", snap_overlay::snap_wrappers::detach_snap_overlay},
    BuiltSynchronousCommand{"default_diagnostic_save_dir", diagnostic_wrappers::default_diagnostic_save_dir},
};

// Gathers all that the lists say about one name into a single entry. The three loops are
// independent: the first sets the mode, the second the spawned wrapper, the third the synchronous
// one. For "backup_container" only the second matches, so spawned becomes
// wrappers::backup_container and the mode stays at its initial value. For
// "calculate_relative_path" the first and third match, so the mode becomes Synchronous and
// synchronous becomes files_wrappers::calculate_relative_path. A name without a wrapper row still
// gives an entry, which keeps the command known to the table although it has nothing to run.
constexpr CommandEntry entry_for(std::string_view name) {
  // Only the name is given here, so every other member starts from the initial value CommandEntry
  // defines for it. Those values are the result for a name that the loops below do not match, so
  // changing a default in CommandEntry changes each command that relies on it. The name is a view
  // of the literal in the family list, and the entry keeps that view.
  CommandEntry entry{name};
  // A linear search is enough, as the list has four names and the work is done by the compiler:
  // 347 names against 4 make 1388 comparisons in all. There is no early exit, and a name repeated
  // in the list would only set the same mode again.
  for (std::string_view s : kSynchronousCommands) {
    // This is the one place where the mode is set, and it does not ask whether a synchronous
    // wrapper exists. Taking a command off kSynchronousCommands therefore changes its mode even if
    // its row in kBuiltSynchronousCommands stays. For a command that moves to the runtime, change
    // this list, remove the synchronous row and add a spawned one, all in the same edit.
    if (s == name) entry.mode = CommandMode::Synchronous;
  }
  // Every family name is compared with every row, so the number of comparisons is the product of
  // the two lists. That cost falls on compilation, since kCommandTable is a constant, and not on a
  // lookup. It does count towards the compiler's limit on constant evaluation, which is worth
  // knowing if the lists grow a great deal or another nested search is added here.
  for (const BuiltCommand& b : kBuiltCommands) {
    // The loop goes on after a match, so if two rows had the same name the later one would decide
    // the wrapper. The assertions at the end look at the finished table, where such a pair has
    // already become one entry, so they do not report it. Keep one row for each name. The
    // comparison reads characters and not addresses, so it does not matter that the family list
    // and this row spell the name in separate literals.
    if (b.name == name) entry.spawned = b.spawned;
  }
  // Runs for every name, not just for those marked Synchronous above, and so does not depend on
  // the order of the loops. For a name such as "scan_image" it passes over all four rows and
  // leaves the entry as the second loop made it.
  for (const BuiltSynchronousCommand& b : kBuiltSynchronousCommands) {
    // Sets a member of its own and does not clear spawned. A name with a row in both wrapper lists
    // would thus carry both wrappers, and the mode alone would tell them apart. None of the four
    // synchronous names has a row in kBuiltCommands now, so their spawned member keeps its initial
    // value.
    if (b.name == name) entry.synchronous = b.synchronous;
  }
  // Returned by value and stored in the array of all_entries. The entry holds a view of the name
  // and the wrappers taken from the rows, all of which refer to things with the lifetime of the
  // program, so the copy depends on nothing local to this function.
  return entry;
}

// Flattens the families into one array, in the order of kCommandFamilies and, inside a family, in
// the order of its names. The first family fills places 0 to 6, "stop_stream" takes place 7, the
// next eight names take 8 to 15, and the last family ends at place 346. The result is not sorted
// and may hold duplicates; sort_commands and the checks that follow deal with those. Its size is
// fixed by kCommandCount, which must equal the number of names, and family_total checks this
// separately.
constexpr std::array<CommandEntry, kCommandCount> all_entries() {
  // The braces give every place a defined value before the loop writes to it, so that no entry is
  // left undefined, which a constant expression could not accept in the result. If there were
  // fewer names than kCommandCount, the places left over would hold entries with initial values
  // instead of commands; the assertion on family_total rules that out.
  std::array<CommandEntry, kCommandCount> out{};
  // Counts places across all families, which is why it stands outside both loops. Setting it back
  // for each family would make the next family overwrite the one before it, and the end of the
  // array would stay unfilled.
  std::size_t i = 0;
  // Taken by reference, so no row is copied. The names behind each row have static storage, like
  // the row itself, so reading them through the family is valid both here and after the build.
  for (const CommandFamily& family : kCommandFamilies) {
    // The index moves on once for each name, whether or not entry_for found a wrapper, so a
    // command without one still takes up a place and can be found. With more names than places the
    // index would run past the end; during constant evaluation that is a compile error and not a
    // stray write. An empty family would add nothing and leave the index alone.
    for (std::string_view name : family.names) out[i++] = entry_for(name);
  }
  // The whole array is passed by value to sort_commands in the definition of kCommandTable. The
  // unsorted copy is needed only during that calculation, and callers who want the family order
  // get it from command_families instead.
  return out;
}

// Adds up the sizes of the families so that the assertion below can compare them with
// kCommandCount. It counts names as they are listed, so a name listed twice counts twice; finding
// that is left to names_unique_and_bounded. The running sum goes 7, 8, 16, 50, 94 and so on and
// ends at 347.
constexpr std::size_t family_total() {
  // Starts at zero, so an empty list of families would give a total of zero. The type is the one
  // that size() returns, which avoids a signed and unsigned mix when the total is compared.
  std::size_t n = 0;
  // The size is the one declared for the array, not the number of literals written in it. A name
  // added to a full array without raising its size does not compile, as there are too many
  // initialisers. A size raised without a new name leaves an empty view at the end, and that place
  // is counted here like the others. Change the list and its size together.
  for (const CommandFamily& family : kCommandFamilies) n += family.names.size();
  // Has to be usable in a constant expression, since the assertion reads it during compilation.
  // That holds because the families and their sizes are constants themselves; a list filled at run
  // time could not be counted this way.
  return n;
}
// Ties the lists to kCommandCount, which sets the size of the table. It stands before
// kCommandTable so that a wrong count is reported here by its own failed condition, and not only
// as an index error from inside all_entries. When a family gains or loses a name, kCommandCount
// must change by the same amount: one more name makes the total 348, and the build stops until the
// constant is 348 too.
static_assert(family_total() == kCommandCount);

// The one table that lookups use. Being constexpr, it is finished before the program starts, so it
// needs no set-up call, cannot be seen half built by the start-up code of another source, and is
// never written to. The work runs from the inside out: all_entries joins names and wrappers, then
// sort_commands orders the joined entries, so a wrapper moves with its name. Sorting the names
// before joining them would give the same table, but sorting only one of the two parts would pair
// commands with the wrong wrappers.
constexpr SortedCommands<kCommandCount> kCommandTable = sort_commands(all_entries());

// Checks the finished table in one pass and answers false at the first entry that breaks a rule.
// The check for doubles compares neighbours only, so it depends on the table being sorted by name:
// equal names then stand side by side. On the family order it would miss a name repeated in two
// distant families. If "stop_stream" were also added to another family, its two entries would meet
// after the sort and the assertion below would fail.
constexpr bool names_unique_and_bounded() {
  // Walks by index and not by element because each step also needs the entry before it. The bound
  // is the size of the table, so no read goes past the last entry at kCommandCount - 1.
  for (std::size_t i = 0; i < kCommandCount; ++i) {
    // Limits the length in characters, and a name of exactly kLongestCommandName passes. The
    // longest name in the lists is "k8s_update_deployment_container_image" with 37 characters, so
    // the constant cannot go below 37 while that command exists. A longer new name stops the build
    // until the constant is raised, and code that relies on the constant has to be looked at then.
    if (kCommandTable.entries[i].name.size() > kLongestCommandName) return false;
    // The test for i > 0 must come first. At the first entry i - 1 would wrap round to the largest
    // std::size_t, and the read would lie outside the array; the short circuit skips it. Every
    // neighbouring pair is still compared, as the second entry looks back at the first. The check
    // concerns names only, so two different names may share one wrapper without failing here.
    if (i > 0 && kCommandTable.entries[i].name == kCommandTable.entries[i - 1].name) return false;
  }
  // Reached only when every length is within the bound and no neighbours are equal. A table
  // without entries would also end here, since it breaks neither rule.
  return true;
}
// Makes both rules a condition of the build, so a doubled name cannot reach a lookup, where it
// would be unclear which of the two entries is meant. It has to follow kCommandTable, because it
// reads the sorted result. The condition is a single yes or no: when it fails, look both for a
// repeated name and for one that is too long.
static_assert(names_unique_and_bounded());

}  // namespace

// The way in for code outside this source, since the table itself is in an unnamed namespace and
// has no name elsewhere. The pointer is to a constant entry and the table has static storage, so
// an entry found in it may be kept for the life of the program and must not be freed. A found
// entry does not prove that the command can run: names without a wrapper row are in the table too,
// so look at the wrapper for the entry's mode before calling it. The name is compared as given,
// with no trimming or change of case.
const CommandEntry* find_command(std::string_view name) noexcept { return kCommandTable.find(name); }

// Gives the names by family in the order they are written, which the sorted table no longer shows.
// The span refers to the constant array and copies nothing, so it stays valid for the life of the
// program; it covers 22 families. It holds names and titles only. To learn the mode or wrapper of
// one of the names, pass it to find_command.
std::span<const CommandFamily> command_families() { return kCommandFamilies; }

// Builds the error text for a command that this build cannot carry out. It does not look the name
// up, so the caller decides beforehand that the command is unavailable, and a name missing from
// the table is accepted just the same. For "scan_image" the message reads "scan_image is not
// available in this build". That message is wrapped as a CommandError of the kind other, turned
// into JSON and returned as text, so the result is a serialised error and not a bare sentence.
std::string not_available_error(std::string_view name) {
  // The view is copied into a std::string first, because joining with + needs a string on one side
  // and a view followed by a literal does not offer that. The name goes into the message
  // unchanged; dump escapes quotes and control characters in it. With its default settings dump
  // throws when the text is not valid UTF-8, so a caller passing a name from outside the table has
  // to allow for that.
  return core::error::command_error_json(core::error::CommandError::other(std::string(name) + " is not available in this build"))
      .dump();
}

}  // namespace tidewharf::gui::commands
