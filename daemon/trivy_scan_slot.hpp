#pragma once

#include "core/trivy/scan_slot.hpp"

namespace tidewharf::daemon {

// The daemon's one vulnerability scan slot (core/trivy/scan_slot.hpp).
using TrivyScanSlot = core::trivy::TrivyScanSlot;
using TrivyScanSlotRef = core::trivy::TrivyScanSlotRef;
using core::trivy::release_trivy_scan_slot;

}  // namespace tidewharf::daemon
