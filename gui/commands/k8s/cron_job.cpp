/*
 * Lists, reads, suspends and triggers cron jobs. Listing and reading use the shared templates, and
 * suspending sends a small merge patch. Triggering has no single request behind it: it reads the
 * cron job, copies the job specification out of its template and creates an ordinary job from
 * that.
 */
#include "gui/commands/k8s/reads.hpp"
#include "gui/commands/k8s/changes.hpp"

#include "core/k8s/k8s_ops.hpp"
#include <chrono>
#include "core/error/command_error.hpp"
#include "core/k8s/kube_ops.hpp"
#include "core/k8s/workload.hpp"
#include "gui/commands/k8s/change_frame.hpp"
#include "gui/commands/k8s/frame.hpp"

namespace tidewharf::gui::commands::k8s::k8s_commands {

boost::asio::awaitable<std::string> k8s_list_cron_jobs(const CommandContext& ctx, Invocation& inv) {
  return namespaced_list_command<&core::k8s::list_k8s_cron_jobs>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_get_cron_job(const CommandContext& ctx, Invocation& inv) {
  return namespaced_get_command<&core::k8s::get_k8s_cron_job>(ctx, inv);
}

boost::asio::awaitable<std::string> k8s_suspend_cron_job(const CommandContext& ctx,
                                                         Invocation& inv) {
  auto target = read_namespaced_target(inv);
  // Required, with no default: the same command suspends with true and resumes with false.
  const auto suspend = required_arg<bool>(inv.args(), inv.name(), "suspend");
  auto change = merge_patch_command(ctx, std::move(target.cluster_id), core::k8s::kinds::cron_jobs,
                                    std::move(target.ns), std::move(target.name),
                                    build_suspend_patch(suspend));
  co_return co_await std::move(change);
}

boost::asio::awaitable<std::string> k8s_trigger_cron_job(const CommandContext& ctx,
                                                         Invocation& inv) {
  auto target = read_namespaced_target(inv);
  auto client = co_await frame_client(ctx, target.cluster_id);
  nlohmann::json cron_job = co_await run_client_request(
      core::k8s::api::get_object(client, core::k8s::kinds::cron_jobs, target.ns, target.name));
  // Points into cron_job, which must stay alive and unchanged until the specification has been
  // copied into the new job.
  const core::k8s::Field job_spec = core::k8s::Field(cron_job)["spec"]["jobTemplate"]["spec"];
  if (!job_spec)
    throw core::error::CommandError(core::error::CommandError::Kind::Other,
                                    "CronJob has no job template");
  // Whole seconds since the epoch, passed on for building the job's name.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  const std::string job_name = core::k8s::manual_job_name(target.name, seconds);
  // Nothing of the cron job's own metadata or its template's goes along.
  nlohmann::json job = {{"apiVersion", "batch/v1"},
                        {"kind", "Job"},
                        {"metadata", {{"name", job_name}, {"namespace", target.ns}}},
                        {"spec", *job_spec.get()}};
  // The client is moved here because this is its last use; the read above had to leave it intact.
  nlohmann::json created = co_await run_client_request(core::k8s::api::create_object(
      std::move(client), core::k8s::kinds::jobs, target.ns, std::move(job)));
  const core::k8s::Field metadata = core::k8s::Field(created)["metadata"];
  // The server's reply decides the name and namespace reported. The values that were sent are used
  // only where the reply has no such string.
  const core::k8s::K8sNamespacedName answer{metadata["name"].str_or(job_name),
                                            metadata["namespace"].str_or(target.ns)};
  co_return written_answer(answer);
}

}  // namespace tidewharf::gui::commands::k8s::k8s_commands
