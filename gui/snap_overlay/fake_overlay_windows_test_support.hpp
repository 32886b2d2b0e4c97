#pragma once

// A desktop of windows with properties, for the overlay's tests: every
// create, placement and destruction is logged ("create #101 100,0 46x32"),
// and each service can be made to fail. Destroying an overlay does what
// its procedure does then: a hovered overlay reports that the pointer has
// left, and the parent's overlay property naming it is removed.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "gui/snap_overlay/overlay.hpp"

namespace tidewharf::gui::snap_overlay::test_support {

class FakeOverlayWindows final : public OverlayWindows {
 public:
  static constexpr NativeWindow kParent = 1;

  bool exists(NativeWindow w) override { return alive.count(w) != 0; }
  std::uintptr_t property(NativeWindow w, std::u16string_view name) override {
    const auto it = props[w].find(std::u16string(name));
    return it == props[w].end() ? 0 : it->second;
  }
  bool set_property(NativeWindow w, std::u16string_view name, std::uintptr_t value) override {
    if (fail.count(std::u16string(name) == kGenerationProperty ? "set generation" : "set overlay") != 0) return false;
    props[w][std::u16string(name)] = value;
    return true;
  }
  std::uintptr_t remove_property(NativeWindow w, std::u16string_view name) override {
    const std::uintptr_t value = property(w, name);
    props[w].erase(std::u16string(name));
    return value;
  }
  std::uint32_t dpi(NativeWindow) override { return dots_per_inch; }
  NativeWindow create_overlay(NativeWindow parent, const PhysicalRect& rect) override {
    if (fail.count("create") != 0) return 0;
    const NativeWindow w = next++;
    alive.insert(w);
    parents[w] = parent;
    rects[w] = rect;
    log.push_back("create #" + std::to_string(w) + " " + text(rect));
    return w;
  }
  bool install_subclass(NativeWindow w, std::uintptr_t id, std::unique_ptr<OverlaySubclass> record) override {
    if (fail.count("subclass") != 0 || id != kOverlaySubclassId) return false;
    records[w] = std::move(record);
    return true;
  }
  void destroy(NativeWindow w) override {
    log.push_back("destroy #" + std::to_string(w));
    const auto record = records.find(w);
    if (record != records.end()) {
      if (record->second->hovered) record->second->on_hover(false);
      records.erase(record);
    }
    if (property(parents[w], kOverlayProperty) == w) props[parents[w]].erase(std::u16string(kOverlayProperty));
    alive.erase(w);
  }
  bool place_on_top(NativeWindow w, const PhysicalRect& rect, bool show) override {
    if (fail.count(show ? "show" : "place") != 0) return false;
    rects[w] = rect;
    log.push_back((show ? "show #" : "place #") + std::to_string(w) + " " + text(rect));
    return true;
  }

  // The overlay the parent names now (0: none), and what it is.
  NativeWindow overlay() { return property(kParent, kOverlayProperty); }
  std::uintptr_t generation() { return property(kParent, kGenerationProperty); }
  // The log since the last call.
  std::vector<std::string> take_log() { return std::exchange(log, {}); }

  static std::string text(const PhysicalRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
  }

  std::uint32_t dots_per_inch = 96;
  std::set<std::string> fail;  // "create", "subclass", "set generation", "set overlay", "show", "place"
  std::set<NativeWindow> alive{kParent};
  std::map<NativeWindow, std::map<std::u16string, std::uintptr_t>> props;
  std::map<NativeWindow, NativeWindow> parents;
  std::map<NativeWindow, PhysicalRect> rects;
  std::map<NativeWindow, std::unique_ptr<OverlaySubclass>> records;
  std::vector<std::string> log;
  NativeWindow next = 101;
};

}  // namespace tidewharf::gui::snap_overlay::test_support
