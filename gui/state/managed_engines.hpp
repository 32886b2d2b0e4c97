#pragma once

// The machine engines' managers, one per engine, made on first use and kept
// for the program's run, behind one asynchronous lock that is held only to
// find or make a manager.

#include <functional>
#include <map>
#include <memory>

#include "core/async/async_mutex.hpp"
#include "core/managed_engine/manager.hpp"
#include "core/managed_engine/records.hpp"

namespace tidewharf::gui::state {

using ManagedEngineMaker =
    std::function<std::shared_ptr<core::managed_engine::ManagedEngineManager>(core::managed_engine::ManagedEngine)>;

struct ManagedEngineRegistry {
  core::async::AsyncMutex mutex;
  std::map<core::managed_engine::ManagedEngine, std::shared_ptr<core::managed_engine::ManagedEngineManager>> managers;
  // How a missing manager is made: over the system's tools unless a test
  // gives stand-ins.
  ManagedEngineMaker make = core::managed_engine::new_managed_engine_manager;
};

}  // namespace tidewharf::gui::state
