/*
 * Turns a list of hosts into a sequence of round frames that the consumer pulls one at a time.
 * new_fleet_round only prepares the state; calls to next() then start observations, up to a limit,
 * and hand out their results. Each observation checks trust, races the collector against a time
 * budget and queues its outcome in a channel. The stream and the completion handlers share one
 * State without a lock, so they need an executor that runs them one at a time.
 */
#include "core/fleet/round_stream.hpp"

#include <deque>
#include <limits>
#include <map>
#include <set>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/host_resolver/host_resolve_error.hpp"
#include "core/host_resolver/uuid.hpp"
#include "platform/logging.hpp"

namespace tidewharf::core::fleet {

namespace asio = boost::asio;

namespace {

// Positions in the outcome variant, used to build outcomes and to count them. They must follow any
// change in the order of its alternatives.
constexpr std::size_t kTimeout = 3, kTrustRequired = 4, kHostKeyChanged = 5;

// Any index besides the first two gives host-key-changed, so callers should pass one of the three
// constants above.
HostObservationOutcome kind_only(std::size_t index) {
  HostObservationOutcome o;
  switch (index) {
    case kTimeout: o.value.emplace<kTimeout>(); break;
    case kTrustRequired: o.value.emplace<kTrustRequired>(); break;
    default: o.value.emplace<kHostKeyChanged>(); break;
  }
  return o;
}

HostObservationOutcome unreachable(UnreachableReason reason, std::string message) {
  return HostObservationOutcome{OutcomeUnreachable{reason, std::move(message)}};
}

// Each error kind must return from the switch: falling out of it with an error would make the
// std::get below throw.
HostObservationOutcome outcome_of(const HostId& host_id, CollectResult result) {
  if (auto* error = std::get_if<CollectorError>(&result)) {
    switch (error->kind) {
      case CollectorError::Kind::EngineStopped: return HostObservationOutcome{OutcomeEngineStopped{error->engine}};
      case CollectorError::Kind::HostKeyChanged: return kind_only(kHostKeyChanged);
      case CollectorError::Kind::Unreachable: return unreachable(error->reason, std::move(error->message));
    }
  }
  HostSnapshot& snapshot = std::get<HostSnapshot>(result);
  // Without this check the figures of one host could appear in the row of another. The mismatch
  // becomes an unreachable outcome and so counts as failed.
  if (snapshot.host_id != host_id) {
    return unreachable(UnreachableReason::Other,
                       "internal error: collector violated the snapshot contract by returning a snapshot for " +
                           snapshot.host_id.value + " while observing " + host_id.value);
  }
  return HostObservationOutcome{OutcomeOk{std::move(snapshot)}};
}

// The result in a box of its own: the race operator would merge the
// result's own alternatives into its answer.
asio::awaitable<std::optional<CollectResult>> boxed(asio::awaitable<CollectResult> collection) {
  CollectResult result = co_await std::move(collection);
  co_return std::optional<CollectResult>(std::move(result));
}

// Rethrowing is the way to reach the message in an exception_ptr, which must not be null here.
HostObservationOutcome failed_observation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return unreachable(UnreachableReason::Other, std::string("observation failed: ") + e.what());
  }
}

// Keeps the given order: a, b, a becomes a, b. The set takes a copy of the id before the host is
// moved out.
std::vector<HostId> first_occurrences(std::vector<HostId> hosts) {
  std::set<std::string> seen;
  std::vector<HostId> out;
  for (HostId& h : hosts) {
    if (seen.insert(h.value).second) out.push_back(std::move(h));
  }
  return out;
}

// A plain cast would wrap, turning 4294967296 into 0.
std::uint32_t saturated_count(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                       : static_cast<std::uint32_t>(n);
}

}  // namespace

// Raises exactly one counter per outcome, which is what makes the three add up to the total. A
// stopped engine, index 1, counts as checked; whatever lies past the timeout counts as unchecked.
void count_outcome(RoundCoverage& coverage, const HostObservationOutcome& outcome) {
  switch (outcome.value.index()) {
    case 0:
    case 1: ++coverage.checked; break;
    case 2:
    case kTimeout: ++coverage.failed; break;
    default: ++coverage.unchecked; break;
  }
}

asio::awaitable<std::pair<HostId, HostObservationOutcome>> observe_host_for_round(HostId host_id, FleetRoundDeps deps,
                                                                                   std::chrono::nanoseconds budget) {
  HostKeyTrust trust = HostKeyTrust::Missing;
  try {
    // Runs before the deadline is set, so its time is not part of the budget. Other exceptions
    // leave the coroutine and become an outcome in the handler of start_observations.
    trust = deps.trust_gate->evaluate_host_trust(host_id);
  } catch (const host_resolver::HostResolveError& e) {
    platform::module_logger("tidewharf_core::fleet::round")
        ->warn("trust evaluation failed; treating as trust-required; host_id={} error={}", host_id.value, e.what());
    co_return std::pair{std::move(host_id), kind_only(kTrustRequired)};
  }
  // A missing or changed key ends the observation here, before the collector is called.
  if (trust == HostKeyTrust::Missing) co_return std::pair{std::move(host_id), kind_only(kTrustRequired)};
  if (trust == HostKeyTrust::Changed) co_return std::pair{std::move(host_id), kind_only(kHostKeyChanged)};

  using namespace asio::experimental::awaitable_operators;
  // Every operation is built outside the co_await expression: GCC 12
  // mishandles temporaries inside one.
  auto executor = co_await asio::this_coro::executor;
  // The budget counts from this line, while the collection starts when the race is awaited.
  asio::steady_timer deadline(executor, budget);
  auto collection = boxed(deps.collector->collect(host_id));
  auto expiry = deadline.async_wait(asio::use_awaitable);
  // The first to succeed cancels the other, yet the race ends only when both have finished, so a
  // collector slow to react to cancellation delays the timeout as well. A CollectorError is an
  // ordinary value and wins like a snapshot.
  auto race = std::move(collection) || std::move(expiry);
  auto first = co_await std::move(race);
  // Index 1 is the timer, the right-hand operand.
  if (first.index() == 1) co_return std::pair{std::move(host_id), kind_only(kTimeout)};
  HostObservationOutcome outcome = outcome_of(host_id, std::move(*std::get<0>(first)));
  co_return std::pair{std::move(host_id), std::move(outcome)};
}

// The round's observations run as operations of their own on the stream's
// executor, each with a cancellation signal the stream fires when it is
// dropped; their results queue in a channel that never holds more than the
// observations in flight.
struct FleetRoundStream::State {
  using Result = std::pair<HostId, HostObservationOutcome>;
  using Channel = asio::experimental::channel<void(boost::system::error_code, Result)>;

  RoundIdentity identity;
  // Not changed once the round is created, because the handlers look hosts up by index.
  std::vector<HostId> hosts;
  FleetRoundDeps deps;
  FleetRoundConfig config;
  std::size_t next_host = 0;
  // Observations whose result next() has not yet received, queued ones included. It falls in
  // next() and not in the handler, which keeps the queue within its capacity.
  std::size_t in_flight = 0;
  RoundCoverage coverage;
  bool started = false;
  bool completed = false;
  // Empty until the first next(), which supplies the executor.
  std::optional<Channel> results;
  // The signals of the observations; ones whose observation finished are
  // dropped at the next poll, never from inside their own completion.
  std::map<std::size_t, std::unique_ptr<asio::cancellation_signal>> signals;
  std::vector<std::size_t> finished;

  void cancel_all() {
    // Handlers add to `finished` and leave the map alone, so it does not change under this loop.
    for (auto& [index, signal] : signals) signal->emit(asio::cancellation_type::terminal);
  }
};

namespace {

void start_observations(const std::shared_ptr<FleetRoundStream::State>& s, const asio::any_io_executor& executor) {
  // A limit of 0 would start nothing, and next() would report the round complete with hosts left
  // over.
  const std::size_t limit = std::max<std::size_t>(s->config.max_concurrent_hosts, 1);
  for (std::size_t index : s->finished) s->signals.erase(index);
  s->finished.clear();
  while (s->in_flight < limit && s->next_host < s->hosts.size()) {
    const std::size_t index = s->next_host++;
    auto& signal = s->signals[index] = std::make_unique<asio::cancellation_signal>();
    ++s->in_flight;
    // The handler keeps the state, and with it the signal, alive until the
    // observation has ended.
    asio::co_spawn(executor, observe_host_for_round(s->hosts[index], s->deps, s->config.host_budget),
                   asio::bind_cancellation_slot(signal->slot(), [state = s, index](std::exception_ptr error,
                                                                                   FleetRoundStream::State::Result result) {
                     state->finished.push_back(index);
                     // An observation that failed outright still gives its
                     // host an outcome, so the round completes.
                     if (error) result = {state->hosts[index], failed_observation(error)};
                     // Does not wait for room. There is some, since the capacity equals the limit
                     // and queued results still count as in flight.
                     state->results->try_send(boost::system::error_code{}, std::move(result));
                   }));
  }
}

}  // namespace

FleetRoundStream::FleetRoundStream(std::shared_ptr<State> state) : state_(std::move(state)) {}
FleetRoundStream::FleetRoundStream(FleetRoundStream&&) noexcept = default;
// Cancels the round held so far before taking over the other, as destroying it would.
FleetRoundStream& FleetRoundStream::operator=(FleetRoundStream&& other) noexcept {
  if (this != &other) {
    if (state_) state_->cancel_all();
    state_ = std::move(other.state_);
  }
  return *this;
}
FleetRoundStream::~FleetRoundStream() {
  // The state is null after a move. Cancelling only asks the observations to stop; they finish
  // later on a state their handlers keep alive.
  if (state_) state_->cancel_all();
}

// Gives one frame per call. With three hosts and a limit of two: the first call returns started,
// the second starts two observations and returns a result, the third starts the last one and
// returns a result, the fourth returns the remaining result, the fifth completed, the sixth
// nullopt. Observations are started only inside a call, so a consumer that stops asking holds back
// the remaining hosts.
asio::awaitable<std::optional<RoundFrame>> FleetRoundStream::next() {
  // A reference to the member, so the stream must stay in place until the call has finished.
  auto& s = state_;
  if (s->completed) co_return std::nullopt;
  auto executor = co_await asio::this_coro::executor;
  if (!s->started) {
    s->started = true;
    s->coverage = RoundCoverage{.total = saturated_count(s->hosts.size())};
    s->results.emplace(executor, std::max<std::size_t>(s->config.max_concurrent_hosts, 1));
    co_return RoundFrame{RoundStarted{s->identity, s->hosts}};
  }
  start_observations(s, executor);
  // The limit is at least 1, so nothing in flight after topping up means that each host has had
  // its result delivered.
  if (s->in_flight == 0) {
    s->completed = true;
    co_return RoundFrame{RoundCompleted{s->identity, s->coverage}};
  }
  auto [ec, result] = co_await s->results->async_receive(asio::as_tuple(asio::use_awaitable));
  if (ec) throw boost::system::system_error(ec);
  --s->in_flight;
  // Has to come before the outcome is moved into the frame.
  count_outcome(s->coverage, result.second);
  co_return RoundFrame{RoundHostResult{s->identity, std::move(result.first), std::move(result.second)}};
}

// Starts no observation. The identity is returned next to the stream, so the caller knows the
// round before its first frame.
NewFleetRound new_fleet_round(std::uint64_t epoch, std::vector<HostId> hosts, FleetRoundDeps deps,
                              FleetRoundConfig config) {
  auto state = std::make_shared<FleetRoundStream::State>();
  state->identity = RoundIdentity{RoundId{host_resolver::random_uuid_v4()}, RoundEpoch{epoch}};
  // Duplicates go before anything is counted, so total and the started frame speak of distinct
  // hosts.
  state->hosts = first_occurrences(std::move(hosts));
  state->deps = std::move(deps);
  state->config = config;
  // Copied out while `state` is still valid, as the return statement moves it into the stream.
  RoundIdentity identity = state->identity;
  return NewFleetRound{std::move(identity), FleetRoundStream(std::move(state))};
}

}  // namespace tidewharf::core::fleet
