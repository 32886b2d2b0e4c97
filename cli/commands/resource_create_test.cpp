/*
 * Runs the volume flow against a scripted daemon and checks the order of calls, their parameters,
 * the printed resources, the warnings and the final error. A test fills the Script with answer,
 * fail and interrupt_during, then calls run, which builds a CreateIo over the script and drives
 * create_with_interrupt_guard. Ctrl-C is played by a timer that never expires by itself: a
 * scripted call moves its expiry into the past and then hangs, so the interrupt side wins the
 * race. The timer is created inside the running coroutine because it needs that executor.
 */
#include "cli/commands/resource_create.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "cli/cli_error.hpp"
#include "testing/async.hpp"

namespace tidewharf::cli::commands {
namespace {

namespace asio = boost::asio;
using nlohmann::json;

// A scripted daemon: each RPC name answers from a queue of replies (a JSON
// value, an error, or "interrupt and hang" for a call that never returns
// while Ctrl-C arrives). Every call is recorded.
struct Script {
  // One scripted outcome. call looks at interrupt_and_hang first, then at error, and reads value
  // last, so a reply with neither of the first two must have a value.
  struct Reply {
    std::optional<json> value;
    std::optional<CliError> error;
    bool interrupt_and_hang = false;
  };
  std::map<std::string, std::vector<Reply>> replies;
  // Filled before the reply is chosen, so calls that fail or hang are listed too.
  std::vector<std::pair<std::string, json>> calls;
  std::vector<json> printed;
  std::vector<std::string> warnings;
  std::shared_ptr<asio::steady_timer> interrupt;

  void answer(const std::string& rpc, json value) { replies[rpc].push_back({std::move(value), {}, false}); }
  void fail(const std::string& rpc, CliError error) { replies[rpc].push_back({{}, std::move(error), false}); }
  void interrupt_during(const std::string& rpc) { replies[rpc].push_back({{}, {}, true}); }

  asio::awaitable<json> call(std::string rpc, json params) {
    calls.emplace_back(rpc, params);
    auto& queue = replies[rpc];
    // An RPC without a script fails as a CliError, which the flow handles like a daemon error; the
    // names check then shows the unexpected call.
    if (queue.empty()) throw CliError::other("unscripted call " + rpc);
    auto reply = queue.front();
    // The last reply stays in the queue and answers later calls as well, so one scripted "failed"
    // serves all three cancel attempts.
    if (queue.size() > 1) queue.erase(queue.begin());
    if (reply.interrupt_and_hang) {
      // Expired rather than cancelled: a wait that starts later ends at once too.
      interrupt->expires_at(asio::steady_timer::time_point::min());
      // Never expires on its own. It ends when the race cancels the losing branch, and the wait
      // then throws out of this call.
      asio::steady_timer hang(co_await asio::this_coro::executor, asio::steady_timer::time_point::max());
      co_await hang.async_wait(asio::use_awaitable);
    }
    if (reply.error) throw *reply.error;
    co_return *reply.value;
  }

  CreateIo io() {
    CreateIo io;
    io.call = [this](std::string rpc, json params) { return call(std::move(rpc), std::move(params)); };
    io.wait_interrupt = [this]() -> asio::awaitable<int> {
      // Holds a share of the timer for as long as the wait is pending.
      auto keep = interrupt;
      // The error code comes back as a value, so a cancelled wait does not throw; here it ends
      // with the exit code either way.
      auto [ec] = co_await keep->async_wait(asio::as_tuple(asio::use_awaitable));
      (void)ec;
      co_return kInterruptExitCode;
    };
    io.print_resource = [this](const json& resource) { printed.push_back(resource); };
    io.warn = [this](const std::string& line) { warnings.push_back(line); };
    return io;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& [rpc, params] : calls) out.push_back(rpc);
    return out;
  }

  // Runs the volume flow; the error it ends with, if any.
  std::optional<CliError> run(const json& params = {{"name", "data"}, {"driver", nullptr}}) {
    auto io_ = io();
    // Needs a name: the coroutine reaches its captures through this closure object, which
    // therefore has to outlive run_async.
    auto guarded = [&]() -> asio::awaitable<void> {
      // Made before the race starts, so a scripted call can fire it.
      interrupt = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor,
                                                       asio::steady_timer::time_point::max());
      // Holds the error back so that the timer is released on the failing path as well as on the
      // good one.
      std::exception_ptr failure;
      try {
        co_await create_with_interrupt_guard(kVolumeCreate, params, io_);
      } catch (...) {
        failure = std::current_exception();
      }
      interrupt.reset();  // before its io_context goes
      if (failure) std::rethrow_exception(failure);
    };
    try {
      testing::run_async(guarded());
    } catch (const CliError& e) {
      return e;
    }
    return std::nullopt;
  }
};

using Names = std::vector<std::string>;

// The reserve error is the kind that means "no reservations here", so the flow falls back to a
// create whose parameters carry no token, with no acknowledgement after it.
TEST(CreateWithReservation, HostWithoutReservationsGetsOnePlainCreate) {
  Script s;
  s.fail("reserve_volume_create",
         CliError::daemon("invalid_param", "reservations are only supported on Apple Container", {}, 400));
  s.answer("create_volume", {{"name", "data"}});
  EXPECT_FALSE(s.run().has_value());
  EXPECT_EQ(s.names(), (Names{"reserve_volume_create", "create_volume"}));
  EXPECT_FALSE(s.calls[1].second.contains("attemptToken"));
  EXPECT_EQ(s.printed, (std::vector<json>{{{"name", "data"}}}));
}

// In both groups the flow stops after the reserve call: no create is sent without a usable token,
// and a reserve error of another kind is passed on unchanged.
TEST(CreateWithReservation, OtherReserveErrorsAndUnusableTokensEndTheCommand) {
  Script refused;
  refused.fail("reserve_volume_create", CliError::daemon("docker_error", "engine down", {}, 500));
  EXPECT_EQ(refused.run()->message(), "engine down");
  EXPECT_EQ(refused.names(), Names{"reserve_volume_create"});

  // Blank counts in Unicode white space (no-break and ideographic spaces too).
  for (const auto& reply : {json{{"attemptToken", "   "}}, json{{"attemptToken", "\xc2\xa0\xe3\x80\x80\n"}},
                            json{{"attemptToken", 5}}, json::object(), json()}) {
    Script s;
    s.answer("reserve_volume_create", reply);
    const auto error = s.run();
    ASSERT_TRUE(error.has_value()) << reply;
    EXPECT_EQ(error->message(), "volume create reservation returned no attempt token");
    EXPECT_EQ(s.names(), Names{"reserve_volume_create"});
  }
}

// The padded " t1 " must come back unchanged in the create and in the acknowledgement. The
// "expired" answer is not "acked", which gives a warning but leaves the command successful.
TEST(CreateWithReservation, CreatesUnderTheTokenAsReceivedAndAcknowledges) {
  Script s;
  s.answer("reserve_volume_create", {{"attemptToken", " t1 "}});
  s.answer("create_volume", nullptr);
  s.answer("ack_volume_create_reserve", {{"kind", "expired"}});
  EXPECT_FALSE(s.run().has_value());
  EXPECT_EQ(s.names(), (Names{"reserve_volume_create", "create_volume", "ack_volume_create_reserve"}));
  EXPECT_EQ(s.calls[0].second, json::object());
  EXPECT_EQ(s.calls[1].second, (json{{"name", "data"}, {"driver", nullptr}, {"attemptToken", " t1 "}}));
  EXPECT_EQ(s.calls[2].second, (json{{"attemptToken", " t1 "}}));
  // A null resource of the create itself is printed as it is.
  EXPECT_EQ(s.printed, std::vector<json>{json()});
  EXPECT_EQ(s.warnings,
            Names{"warning: volume create attempt ` t1 ` was not acknowledged: {\"kind\":\"expired\"}"});
}

TEST(CreateWithReservation, FailedCreateIsCleanedUp) {
  const auto create_error = CliError::daemon("docker_error", "create failed", {}, 500);
  {
    // A settled cancel leaves the create's own error as the result.
    Script settled;
    settled.answer("reserve_volume_create", {{"attemptToken", "t"}});
    settled.fail("create_volume", create_error);
    settled.answer("cancel_volume_create", {{"kind", "cancelled"}});
    EXPECT_EQ(settled.run()->message(), "create failed");
    EXPECT_EQ(settled.names(), (Names{"reserve_volume_create", "create_volume", "cancel_volume_create"}));
  }
  {
    // The reply has no message, so the text falls back to "cleanup failed". The create's error
    // comes first and the cleanup note follows it.
    Script unsettled;
    unsettled.answer("reserve_volume_create", {{"attemptToken", "t"}});
    unsettled.fail("create_volume", create_error);
    unsettled.answer("cancel_volume_create", {{"kind", "failed"}});
    const auto error = unsettled.run();
    EXPECT_EQ(error->kind(), CliError::Kind::OtherError);
    EXPECT_EQ(error->message(),
              "create failed; volume create cleanup did not settle after 3 cancel attempts: cleanup failed; cleanup "
              "ownership is retained under attempt token `t` \xE2\x80\x94 `tidewharf call cancel_volume_create "
              "'{\"attemptToken\":\"t\"}'` retries it");
    EXPECT_EQ(unsettled.names(), (Names{"reserve_volume_create", "create_volume", "cancel_volume_create",
                                        "cancel_volume_create", "cancel_volume_create"}));
  }
  {
    // The cancel finds the create completed after all, so the earlier error is dropped and the
    // returned resource is printed.
    Script completed;
    completed.answer("reserve_volume_create", {{"attemptToken", "t"}});
    completed.fail("create_volume", create_error);
    completed.answer("cancel_volume_create", {{"kind", "alreadyCompleted"}, {"result", {{"name", "data"}}}});
    completed.answer("ack_volume_create_reserve", {{"kind", "acked"}});
    EXPECT_FALSE(completed.run().has_value());
    EXPECT_EQ(completed.printed, (std::vector<json>{{{"name", "data"}}}));
    EXPECT_TRUE(completed.warnings.empty());
  }
  {
    // A missing "result" ends in an error, yet the acknowledgement is still sent first. Its own
    // failure adds only a warning and does not replace that error.
    Script no_result;
    no_result.answer("reserve_volume_create", {{"attemptToken", "t"}});
    no_result.fail("create_volume", create_error);
    no_result.answer("cancel_volume_create", {{"kind", "alreadyCompleted"}});
    no_result.fail("ack_volume_create_reserve", CliError::http("refused"));
    EXPECT_EQ(no_result.run()->message(),
              "volume create completed under attempt token `t` but the daemon did not return the created resource");
    EXPECT_EQ(no_result.names().back(), "ack_volume_create_reserve");
    EXPECT_EQ(no_result.warnings, Names{"warning: failed to acknowledge volume create attempt `t`: refused"});
  }
  {
    // A cancel call that throws is not retried, and the user still sees the create's error.
    Script cancel_fails;
    cancel_fails.answer("reserve_volume_create", {{"attemptToken", "t"}});
    cancel_fails.fail("create_volume", create_error);
    cancel_fails.fail("cancel_volume_create", CliError::http("gone"));
    EXPECT_EQ(cancel_fails.run()->message(), "create failed");
  }
}

// The interrupt arrives while the slot is still empty, so the guard ends with exit code 130 and
// the reserve call stays the only one.
TEST(CreateWithReservation, InterruptBeforeATokenExistsCancelsNothing) {
  Script s;
  s.interrupt_during("reserve_volume_create");
  const auto error = s.run();
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->kind(), CliError::Kind::Interrupted);
  EXPECT_EQ(error->exit_code(), 130);
  EXPECT_EQ(s.names(), Names{"reserve_volume_create"});
}

TEST(CreateWithReservation, InterruptDuringTheCreateCleansUpUnderTheToken) {
  {
    // Here the guard sends the cancel, since the flow was stopped inside its create. The empty
    // object has no kind and so counts as settled.
    Script settled;
    settled.answer("reserve_volume_create", {{"attemptToken", "t"}});
    settled.interrupt_during("create_volume");
    settled.answer("cancel_volume_create", json::object());
    const auto error = settled.run();
    EXPECT_EQ(error->kind(), CliError::Kind::Interrupted);
    EXPECT_EQ(settled.names(), (Names{"reserve_volume_create", "create_volume", "cancel_volume_create"}));
    EXPECT_EQ(settled.calls.back().second, (json{{"attemptToken", "t"}}));
  }
  {
    // The same cancel failure that stays silent after a failed create is reported here with the
    // token, and the command ends with exit code 1 instead of 130.
    Script cancel_fails;
    cancel_fails.answer("reserve_volume_create", {{"attemptToken", "t"}});
    cancel_fails.interrupt_during("create_volume");
    cancel_fails.fail("cancel_volume_create", CliError::daemon_not_running());
    const auto error = cancel_fails.run();
    EXPECT_EQ(error->exit_code(), 1);
    EXPECT_EQ(error->message(),
              "volume create was interrupted but its attempt could not be cancelled: Tidewharf daemon is not "
              "running; cleanup ownership is retained under attempt token `t`");
  }
  {
    // The create finished before the cancel, so the interrupted command still succeeds. The
    // resource is printed as received, here a plain string.
    Script completed;
    completed.answer("reserve_volume_create", {{"attemptToken", "t"}});
    completed.interrupt_during("create_volume");
    completed.answer("cancel_volume_create", {{"kind", "alreadyCompleted"}, {"result", "vol"}});
    completed.answer("ack_volume_create_reserve", {{"kind", "acked"}});
    EXPECT_FALSE(completed.run().has_value());
    EXPECT_EQ(completed.printed, std::vector<json>{json("vol")});
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
