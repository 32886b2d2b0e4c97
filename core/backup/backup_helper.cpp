/*
 * Looks at a host path or volume from the engine's side by running a command in a short-lived
 * container. The helper is created and started, the command is run through exec, and the helper is
 * then killed and removed. The untimed probe takes the image as present, while the timed run first
 * makes sure of it and races the whole sequence against a timer. A shared slot carries the
 * helper's id out of that race for the clean-up. C++ forbids co_await in a catch handler, so
 * failures that need further awaiting are kept as an exception_ptr until after it.
 */
#include "core/backup/backup_helper.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <mutex>

#include "core/backup/bind_mounts.hpp"
#include "core/container/log_frames.hpp"
#include "core/engine/container_calls.hpp"
#include "core/engine/engine_call.hpp"
#include "core/engine/json_stream.hpp"
#include "core/error/core_api_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/logging.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::core::backup {
namespace {

namespace asio = boost::asio;
using error::CoreApiError;
using container::LogOutput;
using container::MalformedOutput;
using container::OutputSplitter;

CoreApiError docker(const engine::EngineError& e) { return CoreApiError(error::DockerError(e)); }

std::shared_ptr<spdlog::logger> helper_log() { return platform::module_logger("tidewharf_core::backup::helper"); }

}  // namespace

nlohmann::json build_helper_data_mount(const HelperMountSource& source, bool writable) {
  nlohmann::json host{{"AutoRemove", true}};
  if (source.kind == HelperMountSource::Kind::Volume) {
    host["Binds"] = {source.value + ":/data:ro"};
  } else if (writable) {
    host["Binds"] = {source.value + ":/data"};
  } else {
    // With a typed bind mount the engine refuses a source path that does not exist, whereas a bind
    // string would have it created as an empty folder. The detection of a missing path depends on
    // that refusal, so this must not become a "path:/data:ro" string.
    host["Mounts"] = {{{"Target", "/data"}, {"Source", source.value}, {"Type", "bind"}, {"ReadOnly", true}}};
  }
  return host;
}

asio::awaitable<void> ensure_helper_image(engine::EngineClient& client) {
  try {
    co_await client.get_json(engine::named_target("/images", kHelperImage).literal("/json").str());
    co_return;
  } catch (const std::exception& e) {
    // Any failure of the inspection leads to a pull.
    helper_log()->debug("helper image {} not found ({}): pulling it", kHelperImage, e.what());
  }
  engine::Target target("/images/create");
  target.query("fromImage", kHelperImage);
  engine::EngineRequest request{.method = "POST", .target = target.str()};
  try {
    auto reader = co_await client.open_stream(std::move(request));
    engine::JsonStreamSplitter splitter;
    // The engine accepts a pull before the work is done and reports a later failure as a message
    // in the body. The stream is therefore read to its end and each document searched for "error".
    while (true) {
      auto piece = co_await reader.next();
      if (!piece) break;
      for (const auto& doc : splitter.feed(*piece)) {
        // With exceptions turned off, text that does not parse becomes a discarded value, which is
        // not an object and is passed over.
        auto message = nlohmann::json::parse(doc, nullptr, false);
        if (message.is_object() && message.contains("error") && message["error"].is_string()) {
          // Caught by the handler below, so it is retold in the same words as a refused request.
          throw engine::EngineError::stream(message["error"].get<std::string>());
        }
      }
    }
  } catch (const engine::EngineError& e) {
    // Offline, the engine's words speak only of a registry: say first what
    // was needed, then what the engine said.
    const bool engine_words = e.kind() == engine::EngineError::Kind::Api || e.kind() == engine::EngineError::Kind::Stream;
    // Still the engine's failure, as every other engine refusal: only its
    // text is told anew.
    throw CoreApiError(e.retold("backups need the helper image " + std::string(kHelperImage) +
                                " on the engine, and it could not be pulled: " +
                                (engine_words ? e.message() : e.what())));
  }
}

// The source and the labels are taken by value and so live in the coroutine's frame across
// suspensions. `client` is a reference and must outlive the call.
asio::awaitable<std::string> create_helper_container(engine::EngineClient& client, HelperMountSource source,
                                                     bool writable, std::map<std::string, std::string> extra_labels) {
  nlohmann::json labels(std::move(extra_labels));
  // Set after the extra labels are in, so it wins over an extra label of the same name.
  labels["tidewharf.backup"] = "true";
  nlohmann::json body{{"Image", kHelperImage},
                      {"Cmd", {"sleep", "infinity"}},
                      {"Labels", std::move(labels)},
                      {"HostConfig", build_helper_data_mount(source, writable)}};
  // The engine wants container names to be unique; the random part keeps helpers that run side by
  // side from colliding.
  auto reply = co_await engine::create_container_raw(client, "tidewharf-backup-" + host_resolver::random_uuid_v4(),
                                                     std::nullopt, std::move(body));
  const std::string id = reply.value("Id", "");
  std::exception_ptr failure;
  try {
    co_await engine::start_container_raw(client, id);
  } catch (const CoreApiError&) {
    failure = std::current_exception();
  }
  if (!failure) co_return id;
  try {
    std::optional<engine::RemoveContainerOptions> forced = engine::RemoveContainerOptions{.force = true};
    co_await engine::remove_container_raw(client, id, std::move(forced));
  } catch (const std::exception& e) {
    // The start's failure is what the caller hears of; the helper left
    // behind is only logged.
    helper_log()->warn("helper container {} did not start and could not be removed: {}", id, e.what());
  }
  // Reached only with a stored start failure, whether or not the removal above succeeded.
  std::rethrow_exception(failure);
}

asio::awaitable<void> stop_and_remove_helper_container(engine::EngineClient& client, std::string id) {
  // Clean-up is best effort: a failing step is logged and the next one still
  // runs, so that a helper is not left behind by one refused request.
  auto attempt = [&](const char* step, engine::Target target, std::string method) -> asio::awaitable<void> {
    try {
      engine::EngineRequest request{.method = std::move(method), .target = target.str()};
      co_await engine::docker_json(client, std::move(request));
    } catch (const std::exception& e) {
      helper_log()->debug("helper container {}: {} failed: {}", id, step, e.what());
    }
  };
  // Killed rather than stopped: "sleep" as the first process ignores the
  // stop signal, so a stop would always wait out its grace period, and the
  // helper's work is done by now.
  auto kill = engine::named_target("/containers", id).literal("/kill");
  co_await attempt("kill", std::move(kill), "POST");
  auto remove = engine::named_target("/containers", id);
  remove.query("force", "true");
  co_await attempt("removal", std::move(remove), "DELETE");
  // Helpers remove themselves once stopped, and a forced removal racing with
  // that is refused as already in progress: wait until the engine has let
  // go of it, so nothing of the helper is left when this returns. A helper
  // already gone answers at once (404).
  using namespace asio::experimental::awaitable_operators;
  auto gone = engine::named_target("/containers", id).literal("/wait");
  gone.query("condition", "removed");
  // Bounds only the wait below, not the kill and the removal before it.
  asio::steady_timer limit(co_await asio::this_coro::executor, std::chrono::seconds(10));
  // `||` ends with the first branch that succeeds and cancels the other. Since `attempt` swallows
  // its errors, a 404 counts as success and ends the race at once instead of after ten seconds.
  co_await (attempt("wait for removal", std::move(gone), "POST") || limit.async_wait(asio::use_awaitable));
}

// Three requests make one run: create the exec, start it and read until its stream ends, then
// inspect it. The inspection comes last because the exit code is settled only once the command has
// ended.
asio::awaitable<std::string> exec_and_collect_output(engine::EngineClient& client, std::string container_id,
                                                     std::vector<std::string> command) {
  std::string output;
  // Stays null when the inspection names no exit code; the check at the end then returns the
  // output as for exit 0.
  nlohmann::json exit_code;
  try {
    engine::EngineRequest create{.method = "POST",
                                 .target = engine::named_target("/containers", container_id).literal("/exec").str(),
                                 .body = nlohmann::json{{"AttachStdout", true}, {"AttachStderr", true}, {"Cmd", command}}
                                             .dump()};
    auto created = co_await engine::docker_json(client, std::move(create));
    const std::string exec_id = created.value("Id", "");
    // Not detached, so the reply itself carries the output. Without a TTY, stdout and stderr
    // arrive in frames, which the splitter takes apart.
    engine::EngineRequest start{.method = "POST",
                                .target = engine::named_target("/exec", exec_id).literal("/start").str(),
                                .body = R"({"Detach":false,"Tty":false})"};
    {
      auto reader = co_await client.open_stream(std::move(start));
      OutputSplitter splitter;
      auto take = [&](const std::vector<LogOutput>& items) {
        for (const auto& item : items) output += platform::utf8_lossy(item.bytes);
      };
      while (true) {
        auto piece = co_await reader.next();
        if (!piece) break;
        take(splitter.feed(*piece));
      }
      take(splitter.finish());
    }
    engine::EngineRequest inspect{.method = "GET", .target = engine::named_target("/exec", exec_id).literal("/json").str()};
    auto state = co_await engine::docker_json(client, std::move(inspect));
    if (state.is_object() && state.contains("ExitCode")) exit_code = state["ExitCode"];
  } catch (const engine::EngineError& e) {
    throw docker(e);
  } catch (const MalformedOutput& e) {
    throw docker(engine::EngineError::transport(client.endpoint().to_string(), e.what()));
  }
  if (exit_code.is_number_integer() && exit_code.get<std::int64_t>() != 0) {
    throw CoreApiError::other(trim_unicode_space(output));
  }
  co_return output;
}

ipc::BindMountKind bind_mount_kind_from_stat(std::string_view output) {
  // stat ends its line with a newline, so "directory\n" has to be trimmed before the exact
  // comparison. Other words, such as "socket", and empty output give Other.
  const std::string word = trim_unicode_space(output);
  if (word == "directory") return ipc::BindMountKind::Directory;
  if (word == "regular file") return ipc::BindMountKind::File;
  return ipc::BindMountKind::Other;
}

asio::awaitable<ipc::BindMountKind> probe_bind_mount_target_kind(engine::EngineClient& client, std::string host_path) {
  HelperMountSource source{HelperMountSource::Kind::HostPath, host_path};
  // Outside the try block: when this throws there is no id to clean up here. The image is not
  // checked first, so it has to be on the engine already.
  const std::string helper = co_await create_helper_container(client, std::move(source), false);
  std::exception_ptr failure;
  std::string output;
  try {
    std::vector<std::string> command{"stat", "-c", "%F", "/data"};
    output = co_await exec_and_collect_output(client, helper, std::move(command));
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs after success and failure alike, before the stored failure is rethrown.
  co_await stop_and_remove_helper_container(client, helper);
  if (failure) std::rethrow_exception(failure);
  co_return bind_mount_kind_from_stat(output);
}

namespace {

// The helper a run created, found by the clean-up even when the run was
// cut off after creating it.
struct HelperSlot {
  // Guards `id`, which the racing sequence writes and the clean-up takes out.
  std::mutex mutex;
  std::optional<std::string> id;
};

// The run up to its outcome, never throwing: a failing branch of `||`
// would be passed over until the deadline.
asio::awaitable<TimedHelperRun> helper_sequence(engine::EngineClient& client, std::string host_path,
                                                std::vector<std::string> command, std::shared_ptr<HelperSlot> slot) {
  TimedHelperRun run;
  try {
    co_await ensure_helper_image(client);
    HelperMountSource source{HelperMountSource::Kind::HostPath, host_path};
    const std::string helper = co_await create_helper_container(client, std::move(source), false);
    {
      // Filled before the command starts, so a limit that strikes during the exec still leaves the
      // id for the clean-up.
      std::lock_guard lock(slot->mutex);
      slot->id = helper;
    }
    run.output = co_await exec_and_collect_output(client, helper, std::move(command));
  } catch (...) {
    run.failure = std::current_exception();
  }
  co_return run;
}

}  // namespace

asio::awaitable<TimedHelperRun> run_in_timed_helper(engine::EngineClient& client, std::string host_path,
                                                    std::vector<std::string> command,
                                                    std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  auto slot = std::make_shared<HelperSlot>();
  asio::steady_timer deadline(co_await asio::this_coro::executor, limit);
  // Neither branch runs until `raced` is awaited, but the timer's expiry was already fixed when it
  // was constructed.
  auto raced = helper_sequence(client, std::move(host_path), std::move(command), slot) ||
               deadline.async_wait(asio::use_awaitable);
  auto outcome = co_await std::move(raced);
  TimedHelperRun run;
  // Index 0 is the sequence, whether it brought output or a failure; the other index means the
  // timer won.
  if (outcome.index() == 0) {
    run = std::get<0>(std::move(outcome));
  } else {
    run.timed_out = true;
  }
  {
    std::lock_guard lock(slot->mutex);
    run.helper = std::move(slot->id);
    // Moving from an optional leaves it engaged, hence the reset.
    slot->id.reset();
  }
  // Awaited after the race, so the limit does not cut the clean-up short and the call can take
  // longer than `limit`.
  if (run.helper) co_await stop_and_remove_helper_container(client, *run.helper);
  co_return run;
}

asio::awaitable<ipc::TargetProbe> probe_with_helper_container(engine::EngineClient& client, std::string host_path,
                                                              std::chrono::milliseconds limit) {
  // One name is enough to tell a filled folder, so head stops after the first line; -A includes
  // hidden names but not "." and "..". If the path is a file, ls prints "/data" itself, which
  // counts as non-empty.
  std::vector<std::string> command{"sh", "-c", "ls -A /data | head -n 1"};
  auto run = co_await run_in_timed_helper(client, std::move(host_path), std::move(command), limit);
  // Has to be checked first: after a timeout both output and failure are unset, and the rethrow
  // below needs a non-null failure.
  if (run.timed_out) co_return ipc::TargetProbe::unknown("Timed out");
  if (run.output) {
    co_return trim_unicode_space(*run.output).empty() ? ipc::TargetProbe::empty() : ipc::TargetProbe::non_empty();
  }
  try {
    std::rethrow_exception(run.failure);
  } catch (const CoreApiError& e) {
    co_return is_missing_bind_source_error(e) ? ipc::TargetProbe::missing() : ipc::TargetProbe::unknown(e.what());
  } catch (const std::exception& e) {
    co_return ipc::TargetProbe::unknown(e.what());
  }
}

}  // namespace tidewharf::core::backup
