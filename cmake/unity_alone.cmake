# Files compiled on their own even in a batched build (paths relative to the
# checkout): a file with compile settings of its own, and each file that
# takes half a minute or more by itself under the sanitized build, since a
# batch holding it would pass the minute a translation unit may take. A new
# file that slow belongs here.
set(TIDEWHARF_UNITY_ALONE
  # Compiled with definitions of its own.
  testing/paths.cpp
  platform/version.cpp
  gui/commands/command_table.cpp
  # Includes the DNS codec's C headers, whose macros no other file should see.
  gui/services/dns.cpp
  # Slow.
  cli/commands/planned_call_test.cpp
  cli/commands/resource_create_test.cpp
  cli/grammar/cli.cpp
  cli/http_client.cpp
  cli/stream/terminal_connect.cpp
  cli/stream/terminal_session.cpp
  core/backup/backup_engine_test.cpp
  core/backup/backup_helper.cpp
  core/container/container_engine_test.cpp
  core/container/container_ops_test.cpp
  core/engine/client.cpp
  core/image/image_ops_test.cpp
  core/image/progress_streams_test.cpp
  core/image/registry_round_trip_test.cpp
  core/k8s/api/channel_ws_tcp.cpp
  core/k8s/api/channel_ws_tls.cpp
  core/k8s/api/ws_channel.cpp
  core/k8s/config.cpp
  core/k8s/network.cpp
  core/k8s/node.cpp
  core/k8s/pod.cpp
  core/k8s/service.cpp
  core/k8s/storage.cpp
  core/k8s/workload_job_records.cpp
  core/k8s/workload_records.cpp
  core/network/network_ops_test.cpp
  core/rpc/catalogue_test.cpp
  core/rpc/daemon_client_http.cpp
  core/rpc/daemon_client_test.cpp
  core/rpc/dispatch_test.cpp
  core/rpc/router_test.cpp
  core/rpc/schema_documents_test.cpp
  core/rpc/server_task.cpp
  core/streaming/runner_test.cpp
  core/system/system_records.cpp
  core/volume/volume_ops_test.cpp
  daemon/adapters/families_test.cpp
  daemon/backend_context_test.cpp
  daemon/container_stream_starts.cpp
  daemon/daemon_process_test.cpp
  daemon/image_stream_starts.cpp
  daemon/managed_tools_test.cpp
  daemon/rpc_server_test.cpp
  daemon/stream_endpoint_test.cpp
  daemon/stream_registry_test.cpp
  gui/commands/apps/apps_sync.cpp
  gui/commands/compose/compose_editor.cpp
  gui/commands/diagnostic/diagnostic.cpp
  gui/commands/logs/events.cpp
  gui/commands/logs/events_backend.cpp
  gui/commands/homelab/fleet.cpp
  gui/commands/k8s/event.cpp
  gui/commands/container/stats.cpp
  gui/commands/image/trivy.cpp
  gui/commands/tunnel/tunnel.cpp
  gui/commands/engine/wsl_test.cpp
  gui/ipc/call_routes_test.cpp
  gui/ipc/compose_routes_test.cpp
  gui/ipc/own_routes_test.cpp
  gui/ipc/server_test.cpp
  gui/ipc/container_stream_routes.cpp
  gui/ipc/image_stream_routes.cpp
  gui/ipc/stream_routes.cpp
  gui/ipc/stream_routes_test.cpp
  gui/ipc/wsl_operations_test.cpp
  gui/services/wsl_endpoint_test.cpp
  gui/streaming/channel_pump_test.cpp
  ipc_types/backup_preview.cpp
  ipc_types/confirm_body_test.cpp
  ipc_types/container.cpp
  ipc_types/schema_coverage_test.cpp
  json/record_test.cpp
  testing/kube_api/channel_socket.cpp
  testing/kube_api/exchange_plain.cpp
  testing/kube_api/exchange_tls.cpp
  testing/kube_api/server.cpp
  testing/kube_api/standin_program_test.cpp
)

# The desktop's command files each take 15 to 30 s alone under the sanitized
# build (they instantiate the record machinery of their own records), so
# four of them in a batch pass the minute: two at a time, in every family
# folder below gui/commands (the Kubernetes ones included).
set(TIDEWHARF_UNITY_BATCH_gui_commands 2)
