/*
 * Holds scripted faults in a list behind a mutex and turns the one a request takes into a changed
 * answer. FaultTable::take finds the first match in insertion order and hands out a copy, so
 * answers_alone and apply_fault work on it without the lock. A fault that limits watch events
 * wraps the answer's stream in a CutStream, which does its cutting later, as the stream is polled.
 */
#include "testing/kube_api/faults.hpp"

#include "testing/kube_api/status.hpp"

namespace tidewharf::testing::kube_api {
namespace {

// The star is a plain text prefix, not a path segment: "/api/v1/pods*" matches "/api/v1/pods",
// "/api/v1/pods/web" and "/api/v1/podsets". Without a star the path must be equal, so an empty
// fault path matches just an empty request path.
bool route_matches(const Fault& f, const std::string& method, const std::string& path) {
  if (!f.method.empty() && f.method != method) return false;
  if (!f.path.empty() && f.path.back() == '*')
    return path.starts_with(f.path.substr(0, f.path.size() - 1));
  return f.path == path;
}

// Ends the stream it wraps after so many lines.
class CutStream : public ResponseStream {
 public:
  CutStream(std::shared_ptr<ResponseStream> inner, std::size_t events)
      : inner_(std::move(inner)), left_(events) {}
  // The count runs across polls. With 2 lines left, a chunk "a\nb\nc\n" is cut to "a\nb\n" and
  // ends the stream. A line without its newline yet passes through uncounted until the newline
  // arrives in a later chunk. With a limit of 0 the first poll returns nothing and ends.
  std::string poll(bool& done) override {
    std::string out = inner_->poll(done);
    std::size_t at = 0;
    while (left_ > 0) {
      auto nl = out.find('\n', at);
      if (nl == std::string::npos) break;
      at = nl + 1;
      --left_;
    }
    if (left_ == 0) {
      out.resize(at);
      done = true;
    }
    return out;
  }

 private:
  std::shared_ptr<ResponseStream> inner_;
  std::size_t left_;
};

}  // namespace

// The path is the one required key: at() throws when it is missing, while the others fall back to
// the defaults of Fault. A body must be a JSON string, so a JSON document has to be passed as
// text.
Fault fault_from_json(const nlohmann::json& j) {
  Fault f;
  f.method = j.value("method", "");
  f.path = j.at("path").get<std::string>();
  f.status = j.value("status", 0);
  f.message = j.value("message", "");
  if (j.contains("body")) f.body = j["body"].get<std::string>();
  f.delay_ms = j.value("delayMs", 0);
  if (j.contains("cutAfter")) f.cut_after = j["cutAfter"].get<std::size_t>();
  f.bad_json = j.value("badJson", false);
  f.close = j.value("close", false);
  f.stall = j.value("stall", false);
  if (j.contains("watchEvents")) f.watch_events = j["watchEvents"].get<std::size_t>();
  f.times = j.value("times", -1);
  return f;
}

void FaultTable::add(Fault fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back(std::move(fault));
}

void FaultTable::clear() {
  std::lock_guard lock(mutex_);
  faults_.clear();
}

std::optional<Fault> FaultTable::take(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  for (auto it = faults_.begin(); it != faults_.end(); ++it) {
    if (!route_matches(*it, method, path)) continue;
    Fault f = *it;
    // The copy above must come first, since erase invalidates the iterator. A fault with times 2
    // serves two requests and is then removed; -1 and 0 both skip the countdown and stay until
    // clear().
    if (it->times > 0 && --it->times == 0) faults_.erase(it);
    return f;
  }
  return std::nullopt;
}

// A delay, a body cut or a watch limit is missing here because those change the API's own answer
// and need one to work on.
bool answers_alone(const Fault& f) {
  return f.status != 0 || f.body || f.bad_json || f.close || f.stall;
}

ApiResponse apply_fault(const Fault& f, ApiResponse answer) {
  // Later steps win over earlier ones: a status of 503 with a body sends that body with 503, and
  // bad_json replaces both with a truncated document under 200.
  if (f.status != 0) {
    answer = {f.status, "application/json",
              status_body(f.status,
                          f.status == 429   ? "TooManyRequests"
                          : f.status >= 500 ? "InternalError"
                                            : "",
                          f.message.empty() ? "scripted failure" : f.message)
                  .dump()};
  }
  if (f.body) answer = {f.status != 0 ? f.status : 200, "application/json", *f.body};
  if (f.bad_json) answer = {200, "application/json", "{\"kind\": \"Status\", \"apiVersion\": "};
  answer.close = f.close;
  answer.stall = f.stall;
  answer.delay = std::chrono::milliseconds(f.delay_ms);
  answer.cut_after = f.cut_after;
  if (f.watch_events && answer.stream)
    answer.stream = std::make_shared<CutStream>(answer.stream, *f.watch_events);
  return answer;
}

}  // namespace tidewharf::testing::kube_api
