#pragma once

// One window's web view with the program's bridge, and the scheme that
// serves the embedded front-end. GTK thread only, except where a comment
// says otherwise.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "gui/commands/invocation.hpp"
#include "gui/context/asset_provider.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace tidewharf::gui::shell::gtk {

// A view as the bridge's channels see it from any thread: the page they were
// opened on is gone once the generation moved on or the view closed.
struct ViewState {
  std::string label;
  WebKitWebView* view = nullptr;
  std::atomic<std::uint64_t> generation{0};
  std::atomic<bool> alive{true};

  void evaluate(const std::string& script);
  void closed() { alive = false; }

  // The events the current page listens to, so an event goes only to the
  // pages that want it (GTK thread only; a new page starts with none).
  void add_listener(const std::string& event, std::int64_t id);
  void remove_listener(const std::string& event, std::int64_t id);
  bool listens(const std::string& event);

 private:
  std::map<std::string, std::set<std::int64_t>> listened_;
  std::uint64_t listened_generation_ = 0;
  void forget_old_listeners();
};

// The answer side of one bridge call; answering twice or from another thread
// is the caller's to avoid (BridgeInvocationShell hops to the GTK thread).
class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
  BridgeReply(BridgeReply&& other) noexcept;
  BridgeReply& operator=(BridgeReply&&) = delete;
  BridgeReply(const BridgeReply&) = delete;
  ~BridgeReply();
  void resolve(const std::string& json_text);
  void reject(const std::string& json_error);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
};

struct WebViewSpec {
  std::string label;
  bool transparent = false;
  bool console_to_stdout = false;
  // The view WebKit's WebDriver drives (test-only switch).
  bool controlled_by_automation = false;
  // A view of the same origin whose web process this one shares, so a
  // second window costs a page rather than a process.
  WebKitWebView* related = nullptr;
};

using BridgeDelivery =
    std::function<void(const std::shared_ptr<ViewState>& from, std::string json_text, BridgeReply reply)>;

// A view that loads only the program's scheme in its main frame and hands
// every admitted call to `deliver`.
std::shared_ptr<ViewState> create_web_view(const WebViewSpec& spec, BridgeDelivery deliver);

// The shell side of an invocation from `from`, answering on the GTK thread
// from whichever thread the command ends on.
std::unique_ptr<commands::InvocationShell> bridge_invocation_shell(const std::shared_ptr<ViewState>& from,
                                                                  BridgeReply reply);

// The script that delivers an event to a page's listeners.
std::string event_script(std::string_view event, std::string_view json_payload);

// Serves tidewharf-app://localhost/<path> from the table; once per process.
void register_app_scheme(const context::AssetProvider* assets);

}  // namespace tidewharf::gui::shell::gtk
