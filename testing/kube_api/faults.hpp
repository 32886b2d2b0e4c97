#pragma once

// Faults a test scripts per route: an error answer, a slow one, a body cut
// short or not JSON, a connection closed or left hanging, a watch that ends
// early.

#include <cstddef>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "testing/kube_api/api.hpp"

namespace tidewharf::testing::kube_api {

struct Fault {
  std::string method;  // empty: any
  // The decoded path; a trailing "*" makes it a prefix.
  std::string path;
  int status = 0;  // answer this code with a Status body
  std::string message;
  // Answer this body (with `status`, 200 when not set) instead of the API's.
  std::optional<std::string> body;
  int delay_ms = 0;
  std::optional<std::size_t> cut_after;
  bool bad_json = false;
  bool close = false;
  bool stall = false;
  std::optional<std::size_t> watch_events;  // a watch ends after so many events
  int times = -1;                           // how many requests it takes; -1 every one
};

Fault fault_from_json(const nlohmann::json& j);

class FaultTable {
 public:
  void add(Fault fault);
  void clear();
  // The first fault for the request, counted as used; none when none applies.
  std::optional<Fault> take(const std::string& method, const std::string& path);

 private:
  std::mutex mutex_;
  std::vector<Fault> faults_;
};

// The answer with the fault applied: `answer` is what the API would give
// (none when the fault answers without asking it).
ApiResponse apply_fault(const Fault& fault, ApiResponse answer);
// Whether the fault answers on its own, without the API.
bool answers_alone(const Fault& fault);

}  // namespace tidewharf::testing::kube_api
