#pragma once

// A stand-in for the desktop program's application shell: fixed folders,
// and a record of every event, exit request and channel message, so tests
// of the display-free logic can see what reached the shell.

#include <condition_variable>
#include <cstddef>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/shell/app_handle.hpp"

namespace tidewharf::testing {

struct RecordedEvent {
  std::optional<std::string> window;  // none: sent to every window
  std::string event;
  std::string payload;
};

// One operation done on a window, tray item or shortcut, as "label:op".
using OperationLog = std::vector<std::string>;

// A window that records what was done to it; `fail_all` makes every
// operation throw, as a window the shell has lost does.
class RecordingWindow final : public gui::shell::AppWindow {
 public:
  RecordingWindow(std::string label, bool visible, std::shared_ptr<std::mutex> mutex, std::shared_ptr<OperationLog> log)
      : label_(std::move(label)), visible_(visible), mutex_(std::move(mutex)), log_(std::move(log)) {}
  std::string label() const override { return label_; }
  void show() override { record("show", [this] { visible_ = true; }); }
  void hide() override { record("hide", [this] { visible_ = false; }); }
  void unminimize() override { record("unminimize", [] {}); }
  void set_focus() override { record("set_focus", [] {}); }
  bool is_visible() override {
    bool visible = false;
    record("is_visible", [&] { visible = visible_; });
    return visible;
  }
  void start_dragging() override { record("start_dragging", [] {}); }
  void fail_all(bool fail) {
    std::lock_guard lock(*mutex_);
    failing_ = fail;
  }
  bool visible() const {
    std::lock_guard lock(*mutex_);
    return visible_;
  }

 private:
  template <class F>
  void record(const char* op, F&& effect) {
    std::lock_guard lock(*mutex_);
    log_->push_back(label_ + ":" + op);
    if (failing_) throw gui::shell::ShellError(label_ + ": " + op + " failed");
    effect();
  }
  std::string label_;
  bool visible_;
  bool failing_ = false;
  std::shared_ptr<std::mutex> mutex_;
  std::shared_ptr<OperationLog> log_;
};

// A registry of global shortcuts that keeps the registered X11 forms;
// keys in `taken` are held by "another program".
class RecordingShortcuts final : public gui::shortcut::ShortcutRegistry {
 public:
  void register_keys(const std::string& accelerator) override {
    std::lock_guard lock(mutex_);
    if (taken_.count(accelerator) != 0) {
      throw gui::shortcut::ShortcutError("the keys \"" + accelerator + "\" are held by another program");
    }
    registered_.insert(accelerator);
  }
  void unregister_keys(const std::string& accelerator) override {
    std::lock_guard lock(mutex_);
    registered_.erase(accelerator);
  }
  void take(const std::string& accelerator) {
    std::lock_guard lock(mutex_);
    taken_.insert(accelerator);
  }
  std::set<std::string> registered() const {
    std::lock_guard lock(mutex_);
    return registered_;
  }

 private:
  mutable std::mutex mutex_;
  std::set<std::string> registered_;
  std::set<std::string> taken_;
};

// A tray menu as a list of lines: "id|text|enabled" per item, "-" per
// separator; item texts change in place, and an item keeps its menu alive
// as a shell's item would.
class RecordingTrayMenu final : public gui::shell::TrayMenu, public std::enable_shared_from_this<RecordingTrayMenu> {
 public:
  class Item final : public gui::shell::TrayMenuItem {
   public:
    Item(std::shared_ptr<RecordingTrayMenu> menu, std::size_t index) : menu_(std::move(menu)), index_(index) {}
    void set_text(std::string_view text) override {
      std::lock_guard lock(menu_->mutex_);
      menu_->texts_.at(index_) = std::string(text);
    }

   private:
    std::shared_ptr<RecordingTrayMenu> menu_;
    std::size_t index_;
  };

  std::shared_ptr<gui::shell::TrayMenuItem> append_item(std::string_view id, std::string_view text,
                                                        bool enabled) override {
    std::lock_guard lock(mutex_);
    ids_.emplace_back(id);
    texts_.emplace_back(text);
    enabled_.push_back(enabled);
    return std::make_shared<Item>(shared_from_this(), ids_.size() - 1);
  }
  void append_separator() override {
    std::lock_guard lock(mutex_);
    ids_.emplace_back("-");
    texts_.emplace_back();
    enabled_.push_back(false);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ids_.size(); ++i) {
      out.push_back(ids_[i] == "-" ? "-" : ids_[i] + "|" + texts_[i] + "|" + (enabled_[i] ? "1" : "0"));
    }
    return out;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> ids_;
  std::vector<std::string> texts_;
  std::vector<bool> enabled_;
};

class RecordingTray final : public gui::shell::TrayIcon {
 public:
  explicit RecordingTray(gui::shell::TraySpec spec) : spec_(std::move(spec)), menu_(spec_.menu) {}
  void set_menu(std::shared_ptr<gui::shell::TrayMenu> menu) override {
    std::lock_guard lock(mutex_);
    if (fail_set_menu_) throw gui::shell::ShellError("the tray refused its menu");
    menu_ = std::move(menu);
    ++menus_set_;
  }
  std::shared_ptr<RecordingTrayMenu> menu() const {
    std::lock_guard lock(mutex_);
    return std::dynamic_pointer_cast<RecordingTrayMenu>(menu_);
  }
  int menus_set() const {
    std::lock_guard lock(mutex_);
    return menus_set_;
  }
  void fail_set_menu(bool fail) {
    std::lock_guard lock(mutex_);
    fail_set_menu_ = fail;
  }
  const gui::shell::TraySpec& spec() const { return spec_; }

 private:
  gui::shell::TraySpec spec_;
  mutable std::mutex mutex_;
  std::shared_ptr<gui::shell::TrayMenu> menu_;
  int menus_set_ = 0;
  bool fail_set_menu_ = false;
};

class RecordingAppHandle : public gui::shell::AppHandle {
 public:
  RecordingAppHandle(std::optional<std::filesystem::path> data_dir, std::optional<std::filesystem::path> resource_dir)
      : data_dir_(std::move(data_dir)), resource_dir_(std::move(resource_dir)) {}

  std::filesystem::path app_data_dir() const override {
    if (!data_dir_) throw gui::shell::ShellPathError("unknown path");
    return *data_dir_;
  }
  std::filesystem::path resource_dir() const override {
    if (!resource_dir_) throw gui::shell::ShellPathError("unknown path");
    return *resource_dir_;
  }
  void emit_all(std::string_view event, std::string_view json_payload) override {
    std::lock_guard lock(mutex_);
    if (emits_fail_) throw gui::shell::ShellError("the event " + std::string(event) + " could not be sent");
    events_.push_back({std::nullopt, std::string(event), std::string(json_payload)});
  }
  void emit_to(std::string_view window, std::string_view event, std::string_view json_payload) override {
    std::lock_guard lock(mutex_);
    if (emits_fail_) throw gui::shell::ShellError("the event " + std::string(event) + " could not be sent");
    events_.push_back({std::string(window), std::string(event), std::string(json_payload)});
  }
  // Makes every later emit throw, as a shell that lost its pages does.
  void fail_emits(bool fail) {
    std::lock_guard lock(mutex_);
    emits_fail_ = fail;
  }
  void request_exit(int code) override {
    std::lock_guard lock(mutex_);
    exit_codes_.push_back(code);
  }

  // Windows: made by the program (create_window) or by the test (add_window).
  std::shared_ptr<gui::shell::AppWindow> create_window(const gui::shell::WindowSpec& spec) override {
    {
      std::lock_guard lock(mutex_);
      if (failing_windows_.count(spec.label) != 0) throw gui::shell::ShellError("cannot create " + spec.label);
      created_windows_.push_back(spec);
    }
    return add_window(spec.label, spec.visible);
  }
  std::shared_ptr<gui::shell::AppWindow> get_window(std::string_view label) override {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second;
  }
  std::shared_ptr<RecordingWindow> add_window(const std::string& label, bool visible) {
    auto window = std::make_shared<RecordingWindow>(label, visible, window_mutex_, window_log_);
    std::lock_guard lock(mutex_);
    windows_[label] = window;
    return window;
  }
  std::shared_ptr<RecordingWindow> window(const std::string& label) const {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second;
  }
  void remove_window(const std::string& label) {
    std::lock_guard lock(mutex_);
    windows_.erase(label);
  }
  void fail_window_creation(const std::string& label) {
    std::lock_guard lock(mutex_);
    failing_windows_.insert(label);
  }
  std::vector<gui::shell::WindowSpec> created_windows() const {
    std::lock_guard lock(mutex_);
    return created_windows_;
  }
  // Every window operation so far, in order, as "label:op".
  OperationLog window_operations() const {
    std::lock_guard lock(*window_mutex_);
    return *window_log_;
  }

  void listen(std::string_view event, std::function<void(std::string_view)> handler) override {
    std::lock_guard lock(mutex_);
    listeners_[std::string(event)].push_back(std::move(handler));
  }
  // Delivers an application-wide event to the program's listeners, as the
  // shell's own services do.
  void fire(const std::string& event, const std::string& payload) {
    std::vector<std::function<void(std::string_view)>> handlers;
    {
      std::lock_guard lock(mutex_);
      const auto it = listeners_.find(event);
      if (it != listeners_.end()) handlers = it->second;
    }
    for (const auto& h : handlers) h(payload);
  }

  gui::shortcut::ShortcutRegistry* global_shortcuts() override { return &shortcuts_; }
  void set_global_shortcut_handler(std::function<void(gui::shell::ShortcutState)> handler) override {
    std::lock_guard lock(mutex_);
    shortcut_handler_ = std::move(handler);
  }
  RecordingShortcuts& shortcuts() { return shortcuts_; }
  // A press or release of whichever shortcut is registered.
  void press_shortcut(gui::shell::ShortcutState state = gui::shell::ShortcutState::pressed) {
    std::function<void(gui::shell::ShortcutState)> handler;
    {
      std::lock_guard lock(mutex_);
      handler = shortcut_handler_;
    }
    if (handler) handler(state);
  }

  std::shared_ptr<gui::shell::TrayMenu> new_tray_menu() override { return std::make_shared<RecordingTrayMenu>(); }
  std::shared_ptr<gui::shell::TrayIcon> create_tray(gui::shell::TraySpec spec) override {
    std::lock_guard lock(mutex_);
    if (tray_fails_) throw gui::shell::ShellError("no status notifier host");
    auto tray = std::make_shared<RecordingTray>(std::move(spec));
    trays_[tray->spec().id] = tray;
    return tray;
  }
  std::shared_ptr<gui::shell::TrayIcon> tray_by_id(std::string_view id) override { return tray(std::string(id)); }
  std::shared_ptr<RecordingTray> tray(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
  }
  void fail_tray_creation(bool fail) {
    std::lock_guard lock(mutex_);
    tray_fails_ = fail;
  }

  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<int> exit_codes() const {
    std::lock_guard lock(mutex_);
    return exit_codes_;
  }

 private:
  std::optional<std::filesystem::path> data_dir_;
  std::optional<std::filesystem::path> resource_dir_;
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
  std::vector<int> exit_codes_;
  std::map<std::string, std::shared_ptr<RecordingWindow>> windows_;
  std::set<std::string> failing_windows_;
  std::vector<gui::shell::WindowSpec> created_windows_;
  std::shared_ptr<std::mutex> window_mutex_ = std::make_shared<std::mutex>();
  std::shared_ptr<OperationLog> window_log_ = std::make_shared<OperationLog>();
  std::map<std::string, std::vector<std::function<void(std::string_view)>>> listeners_;
  RecordingShortcuts shortcuts_;
  std::function<void(gui::shell::ShortcutState)> shortcut_handler_;
  std::map<std::string, std::shared_ptr<RecordingTray>> trays_;
  bool tray_fails_ = false;
  bool emits_fail_ = false;
};

// A front-end channel that keeps every message; `refuse()` makes later sends
// report that nothing was delivered, as a closed page does.
class RecordingChannel : public gui::shell::FrontendChannel {
 public:
  bool send(std::string json_text) override {
    std::lock_guard lock(mutex_);
    if (refusing_) return false;
    messages_.push_back(std::move(json_text));
    changed_.notify_all();
    return true;
  }
  void refuse() {
    std::lock_guard lock(mutex_);
    refusing_ = true;
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // Waits until all messages so far satisfy `pred` or the limit passes;
  // whether they did.
  template <class Pred>
  bool wait_until_all(Pred pred, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return pred(messages_); });
  }
  // Waits until `count`, summed over the messages, reaches `n` or the limit
  // passes; whether it did. Each message is counted once, after it has been
  // copied out of the lock the program's sends take: a check that re-read
  // every message under the lock at each new one would grow with the square
  // of their number and, on a loaded machine, hold up the program it
  // watches.
  template <class Count>
  bool wait_until_counted(Count count, std::size_t n, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t counted = 0;
    std::size_t total = 0;
    while (total < n) {
      std::vector<std::string> fresh;
      {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, deadline, [&] { return messages_.size() > counted; })) return false;
        fresh.assign(messages_.begin() + static_cast<std::ptrdiff_t>(counted), messages_.end());
      }
      counted += fresh.size();
      for (const auto& m : fresh) total += count(m);
    }
    return true;
  }
  // Waits until a message satisfies `pred` or the limit passes; whether one did.
  template <class Pred>
  bool wait_for(Pred pred, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
      for (const auto& m : messages_) {
        if (pred(m)) return true;
      }
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool refusing_ = false;
  std::vector<std::string> messages_;
};

using RecordingExitRequest = gui::shell::PlainExitRequest;

}  // namespace tidewharf::testing
