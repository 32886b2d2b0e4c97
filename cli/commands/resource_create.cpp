/*
 * Races a create against Ctrl-C and turns the winner into a printed resource or a CliError.
 * run_resource_create wires CreateIo to the daemon and the terminal, then runs
 * create_with_interrupt_guard, which starts run_create_reservation through flow_as_value. The two
 * sides share one TokenSlot: the flow writes the attempt token before it sends the create, and the
 * guard reads it once an interrupt has won. The flow after a failed create, and the guard after an
 * interrupt, both clean up through cancel_create_attempt and choose their ending from its
 * CleanupOutcome.
 */
#include "cli/commands/resource_create.hpp"

#include <cstdio>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/output/print.hpp"
#include "cli/stream/signals.hpp"
#include "json/writer.hpp"
#include "platform/unicode_space.hpp"

namespace tidewharf::cli::commands {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

// Filled once, right after the reservation, and never emptied: an interrupt
// at any later point cleans up under this token.
struct TokenSlot {
  std::mutex mutex;
  std::optional<std::string> token;

  void set(const std::string& value) {
    std::lock_guard lock(mutex);
    token = value;
  }
  std::optional<std::string> get() {
    std::lock_guard lock(mutex);
    return token;
  }
};

// The cancel was answered with a kind other than "failed" or "alreadyCompleted"; a reply without a
// kind counts here too.
struct Settled {};
// The create had finished before the cancel reached it. The resource is null when the reply
// carried no "result".
struct AlreadyCompleted {
  nlohmann::json resource;
};
// The daemon answered "failed" on all kCancelAttempts tries; failure holds the message of the last
// one.
struct Unsettled {
  std::string failure;
};
// The cancel call itself threw, so it is unknown whether the attempt was cancelled.
struct CallFailed {
  CliError error;
};
using CleanupOutcome = std::variant<Settled, AlreadyCompleted, Unsettled, CallFailed>;

// The flow's result as a value: the interrupt race waits for the first
// branch that succeeds, so the flow must never end in an exception.
using FlowResult = std::variant<nlohmann::json, CliError>;

// Yields an empty string for a reply that is no object or has no string "kind", so callers can
// compare without checking the shape first.
std::string kind_of(const nlohmann::json& reply) {
  if (reply.is_object()) {
    const auto it = reply.find("kind");
    if (it != reply.end() && it->is_string()) return it->get<std::string>();
  }
  return {};
}

bool blank(std::string_view text) { return platform::trim_unicode_space(text).empty(); }

CliError completed_without_resource(const ResourceCreateSpec& spec, const std::string& token) {
  return CliError::other(std::string(spec.kind) + " create completed under attempt token `" + token +
                         "` but the daemon did not return the created resource");
}

// Only a "failed" reply is retried, at once and without a pause. A thrown CliError ends the loop
// on the first try as CallFailed, and any other reply is final.
asio::awaitable<CleanupOutcome> cancel_create_attempt(const ResourceCreateSpec& spec, const std::string& token,
                                                      const CreateIo& io) {
  std::string failure;
  for (unsigned attempt = 0; attempt < kCancelAttempts; ++attempt) {
    nlohmann::json reply;
    try {
      reply = co_await io.call(std::string(spec.cancel_rpc), spec.cancel(token));
    } catch (const CliError& e) {
      co_return CallFailed{e};
    }
    const auto kind = kind_of(reply);
    if (kind == "failed") {
      const auto it = reply.find("message");
      failure = it != reply.end() && it->is_string() ? it->get<std::string>() : "cleanup failed";
      continue;
    }
    if (kind == "alreadyCompleted") {
      const auto it = reply.find("result");
      co_return AlreadyCompleted{it != reply.end() ? *it : nlohmann::json()};
    }
    co_return Settled{};
  }
  co_return Unsettled{failure};
}

// A CliError from the call becomes a warning and does not leave this coroutine, because by now the
// create has completed and a lost acknowledgement must not turn it into a failure.
asio::awaitable<void> acknowledge_create_attempt(const ResourceCreateSpec& spec, const std::string& token,
                                                 const CreateIo& io) {
  std::optional<std::string> warning;
  try {
    const auto reply = co_await io.call(std::string(spec.ack_rpc), spec.ack(token));
    if (kind_of(reply) != "acked") {
      warning = "warning: " + std::string(spec.kind) + " create attempt `" + token +
                "` was not acknowledged: " + json::write(reply);
    }
  } catch (const CliError& e) {
    warning = "warning: failed to acknowledge " + std::string(spec.kind) + " create attempt `" + token +
              "`: " + e.message();
  }
  if (warning) io.warn(*warning);
}

// The resource of an `alreadyCompleted` clean-up, acknowledged first.
asio::awaitable<nlohmann::json> take_completed(const ResourceCreateSpec& spec, const std::string& token,
                                               nlohmann::json resource, const CreateIo& io) {
  co_await acknowledge_create_attempt(spec, token, io);
  // Checked after the acknowledgement, so the attempt is acknowledged even when there is no
  // resource to show and the command ends in an error.
  if (resource.is_null()) throw completed_without_resource(spec, token);
  co_return resource;
}

asio::awaitable<nlohmann::json> run_create_reservation(const ResourceCreateSpec& spec, const nlohmann::json& params,
                                                       TokenSlot& slot, const CreateIo& io) {
  nlohmann::json reservation;
  // Carries the decision out of the catch block, since co_await is not allowed inside a handler.
  bool reserves = true;
  try {
    reservation = co_await io.call(std::string(spec.reserve_rpc), spec.reserve());
  } catch (const CliError& e) {
    if (!is_create_reservation_unsupported(e)) throw;
    reserves = false;
  }
  if (!reserves) {
    // This host creates without reservations: one plain create.
    auto resource = co_await io.call(std::string(spec.create_rpc), params);
    co_return resource;
  }
  std::string token;
  if (reservation.is_object()) {
    const auto it = reservation.find("attemptToken");
    // Trimming only decides whether the token is usable. The stored token keeps its white space,
    // as the daemon must get back exactly what it issued: " t1 " stays " t1 ".
    if (it != reservation.end() && it->is_string() && !blank(it->get_ref<const std::string&>())) {
      token = it->get<std::string>();
    }
  }
  if (token.empty()) {
    throw CliError::other(std::string(spec.kind) + " create reservation returned no attempt token");
  }
  // Must come before the create call: an interrupt during the create finds its token here, and
  // with an empty slot the guard would cancel nothing.
  slot.set(token);

  auto under_token = params;
  under_token["attemptToken"] = token;
  std::optional<CliError> create_error;
  try {
    auto resource = co_await io.call(std::string(spec.create_rpc), under_token);
    // Stays inside the try without risk of a cancel after a good create, because a CliError from
    // the acknowledgement is already handled as a warning.
    co_await acknowledge_create_attempt(spec, token, io);
    co_return resource;
  } catch (const CliError& e) {
    create_error = e;
  }
  // Runs after the handler, not in it, because the cleanup has to be awaited; create_error keeps
  // the original failure meanwhile.
  auto outcome = co_await cancel_create_attempt(spec, token, io);
  if (auto* done = std::get_if<AlreadyCompleted>(&outcome)) {
    auto resource = co_await take_completed(spec, token, std::move(done->resource), io);
    co_return resource;
  }
  if (auto* unsettled = std::get_if<Unsettled>(&outcome)) {
    throw CliError::other(create_error->message() + "; " +
                          format_create_cleanup_unsettled(spec.kind, spec.cancel_rpc, unsettled->failure, token));
  }
  // Reached for Settled and for CallFailed alike: the create's own error is what the user sees,
  // and a failed cancel call is not mentioned.
  throw *create_error;
}

asio::awaitable<FlowResult> flow_as_value(const ResourceCreateSpec& spec, const nlohmann::json& params,
                                          TokenSlot& slot, const CreateIo& io) {
  try {
    auto resource = co_await run_create_reservation(spec, params, slot, io);
    co_return FlowResult(std::move(resource));
  } catch (const CliError& e) {
    co_return FlowResult(e);
  }
}

// The interrupt's exit code once Ctrl-C arrives; without a listener the
// flow runs to its end.
asio::awaitable<int> interrupt_exit_code() {
  co_await stream::wait_for_ctrl_c();
  co_return kInterruptExitCode;
}

}  // namespace

asio::awaitable<void> create_with_interrupt_guard(const ResourceCreateSpec& spec, nlohmann::json params,
                                                  const CreateIo& io) {
  auto slot = std::make_shared<TokenSlot>();
  // The race flattens the flow's value into its own: resource, error or the
  // interrupt's exit code.
  auto raced = co_await (flow_as_value(spec, params, *slot, io) || io.wait_interrupt());
  // An error of the flow has already been through its own cleanup, so it is passed on without
  // another cancel.
  if (auto* error = std::get_if<CliError>(&raced)) throw *error;
  if (auto* resource = std::get_if<nlohmann::json>(&raced)) {
    io.print_resource(*resource);
    co_return;
  }
  const int exit_code = std::get<int>(raced);
  const auto token = slot->get();
  // No token was issued before the interrupt, so there is no attempt to cancel.
  if (!token) throw CliError::interrupted(exit_code);
  // The flow may have been stopped in its create, its acknowledgement or its own cleanup. The
  // guard starts a fresh round of cancel attempts in each case.
  auto outcome = co_await cancel_create_attempt(spec, *token, io);
  if (std::holds_alternative<Settled>(outcome)) throw CliError::interrupted(exit_code);
  // The create won against the interrupt, so the command succeeds and prints the resource instead
  // of exiting as interrupted.
  if (auto* done = std::get_if<AlreadyCompleted>(&outcome)) {
    auto resource = co_await take_completed(spec, *token, std::move(done->resource), io);
    io.print_resource(resource);
    co_return;
  }
  if (auto* unsettled = std::get_if<Unsettled>(&outcome)) {
    throw CliError::other(format_create_cleanup_unsettled(spec.kind, spec.cancel_rpc, unsettled->failure, *token));
  }
  // The one outcome left. Unlike after a failed create, there is no earlier error to report, so
  // the message names the cancel failure and the token still held.
  const auto& failed = std::get<CallFailed>(outcome);
  throw CliError::other(std::string(spec.kind) + " create was interrupted but its attempt could not be cancelled: " +
                        failed.error.message() + "; cleanup ownership is retained under attempt token `" + *token +
                        "`");
}

void run_resource_create(const ResourceCreateSpec& spec, const nlohmann::json& params,
                         const std::optional<std::string>& host_flag, bool pretty) {
  const auto host = resolve_cli_host(host_flag).id;
  // The guard's coroutine takes spec and io by reference, so both must live until
  // run_async_command returns; params are copied into it.
  CreateIo io;
  io.call = [host](std::string rpc, nlohmann::json call_params) {
    return call_rpc(host, std::move(rpc), std::move(call_params));
  };
  io.wait_interrupt = [] { return interrupt_exit_code(); };
  io.print_resource = [pretty](const nlohmann::json& resource) { output::print_json(resource, pretty); };
  io.warn = stream::warn_on_stderr;
  run_async_command(create_with_interrupt_guard(spec, params, io));
}

}  // namespace tidewharf::cli::commands
