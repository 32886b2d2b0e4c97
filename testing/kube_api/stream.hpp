#pragma once

// An answer that keeps coming: a watch, or a log that is followed. The
// server asks it, every few milliseconds, for what is ready.

#include <string>

namespace tidewharf::testing::kube_api {

class ResponseStream {
 public:
  virtual ~ResponseStream() = default;
  // What is ready now (maybe nothing); `done` set once nothing more comes.
  virtual std::string poll(bool& done) = 0;
};

}  // namespace tidewharf::testing::kube_api
