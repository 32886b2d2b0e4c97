/*
 * Builds web views whose pages can call the program, and carries answers, channel messages and
 * events back to them. A call arrives in on_message, is checked, and goes to the deliver callback
 * with a BridgeReply; BridgeInvocationShell wraps that reply so that a command may end on another
 * thread and still answer on the GTK thread. Channel messages go the other way as JavaScript run
 * by ViewState::evaluate. ViewState is the shared state: its generation rises with each committed
 * page, which marks the channels and listeners of an earlier page as stale. The pages' own files
 * come from the asset table through the registered scheme.
 */
#include "gui/shell/gtk/web_view.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "gui/shell/gtk/bridge_script.hpp"
#include "gui/shell/gtk/gtk_shell.hpp"
#include "gui/shell/gtk/main_thread.hpp"
#include "gui/shell/render_node.hpp"
#include "platform/logging.hpp"

namespace tidewharf::gui::shell::gtk {

namespace {

// The signal detail after "::" in create_web_view must spell this same name, or no call reaches
// on_message.
constexpr const char* kHandlerName = "tidewharf";
constexpr const char* kChannelKey = "__TIDEWHARF_CHANNEL__";

bool is_app_page(const char* uri) {
  // Searching backwards from position 0 can match only at the start, so an address that merely
  // contains the origin further on, say in its query, does not pass.
  return uri != nullptr && std::string_view(uri).rfind(kAppOrigin, 0) == 0;
}

// What the bridge keeps per view: the view's state and where calls go.
struct BridgeHook {
  // Weak, so the signal handler's data does not keep the state alive once its other owners have
  // let go.
  std::weak_ptr<ViewState> view;
  BridgeDelivery deliver;
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
  auto* hook = static_cast<BridgeHook*>(data);
  // Built before the checks so that each path ends in an answer: the refusals reject it, and
  // otherwise it moves on to deliver, whose last holder rejects it by destroying it unanswered.
  BridgeReply answer(reply, jsc_value_get_context(value));
  const std::shared_ptr<ViewState> view = hook->view.lock();
  // Only the program's own pages may call it; the execution context of
  // anything else is not the program's.
  if (!view || !view->alive || !is_app_page(webkit_web_view_get_uri(view->view))) {
    answer.reject(nlohmann::json("the calling page may not invoke commands").dump());
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    answer.reject(nlohmann::json("the call is not a command").dump());
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  std::string json_text(text);
  g_free(text);
  hook->deliver(view, std::move(json_text), std::move(answer));
  return TRUE;
}

// TRUE means the decision was made here; FALSE leaves it to WebKit's default. New windows are
// ignored outright, navigations pass only for the program's own pages, and other decisions, such
// as those on responses, take the default.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  if (!is_app_page(webkit_uri_request_get_uri(request))) {
    webkit_policy_decision_ignore(decision);
    // The origin only: the rest of an address may carry what is not ours
    // to keep.
    WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(webkit_uri_request_get_uri(request));
    gchar* text = webkit_security_origin_to_string(origin);
    platform::module_logger("tidewharf_lib")->warn("refused a navigation to {}", text ? text : "an unknown origin");
    g_free(text);
    webkit_security_origin_unref(origin);
    return TRUE;
  }
  return FALSE;
}

// Goes by suffix, case included: "/app.mjs" ends in "mjs", not ".js", so it falls through to the
// .mjs entry, while "/APP.JS" matches nothing and gets the generic type.
const char* mime_of(std::string_view path) {
  struct Kind {
    std::string_view ext, mime;
  };
  static constexpr Kind kinds[] = {
      {".html", "text/html"},       {".js", "text/javascript"},   {".mjs", "text/javascript"},
      {".css", "text/css"},         {".json", "application/json"}, {".svg", "image/svg+xml"},
      {".png", "image/png"},        {".ico", "image/x-icon"},     {".woff2", "font/woff2"},
      {".wasm", "application/wasm"}, {".txt", "text/plain"},
  };
  for (const auto& k : kinds) {
    // Returning data() as a C string works because each entry views a whole literal, which ends in
    // a NUL.
    if (path.size() >= k.ext.size() && path.substr(path.size() - k.ext.size()) == k.ext) return k.mime.data();
  }
  return "application/octet-stream";
}

void serve_app_request(WebKitURISchemeRequest* request, gpointer data) {
  const auto* assets = static_cast<const context::AssetProvider*>(data);
  const gchar* uri = webkit_uri_scheme_request_get_uri(request);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.empty() || path == "/") path = "/index.html";
  // The scheme's handler also sees addresses outside the program's origin. Those, a null table and
  // an unknown path all end in the same not-found error.
  std::optional<std::string> body = is_app_page(uri) && assets ? assets->get(path) : std::nullopt;
  if (!body) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gsize size = body->size();
  // The stream may be read after this function has returned and body is gone, so it gets its own
  // copy, which g_free releases with the stream.
  GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body->data(), size), static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_of(path));
  g_object_unref(stream);
}

class BridgeChannel : public FrontendChannel {
 public:
  BridgeChannel(std::weak_ptr<ViewState> view, std::uint64_t generation, std::int64_t id)
      : view_(std::move(view)), generation_(generation), id_(id) {}
  // May be called on any thread. False means the page is already gone; true means only that the
  // message was queued, not that the page received it.
  bool send(std::string json_text) override {
    std::shared_ptr<ViewState> view = view_.lock();
    if (!view || !view->alive || view->generation != generation_) return false;
    // The text is pasted in as a JavaScript expression, so it must be valid JSON: id 7 with
    // {"n":1} ends in __channel(7,{"n":1}). The && makes a page without the bridge object skip the
    // call instead of raising an error.
    std::string script = "window.__TIDEWHARF__&&window.__TIDEWHARF__.__channel(" + std::to_string(id_) + "," +
                         json_text + ");";
    on_main_thread([view = std::move(view), generation = generation_, script = std::move(script)] {
      // Checked again because another page may have been committed while the script was queued;
      // its channel ids are not those of the old page.
      if (view->generation == generation) view->evaluate(script);
    });
    return true;
  }

 private:
  std::weak_ptr<ViewState> view_;
  std::uint64_t generation_;
  std::int64_t id_;
};

class BridgeInvocationShell : public commands::InvocationShell {
 public:
  BridgeInvocationShell(std::weak_ptr<ViewState> view, std::uint64_t generation, BridgeReply reply)
      : view_(std::move(view)), generation_(generation), reply_(std::make_shared<BridgeReply>(std::move(reply))) {}
  // The reply is released on the GTK thread, whichever thread drops the call.
  ~BridgeInvocationShell() override {
    // The empty task exists only to carry this reference over. Answers queued earlier hold their
    // own, so the reply lives until the last of these tasks is gone.
    on_main_thread([reply = std::move(reply_)] {});
  }
  void resolve(std::string json_text) override {
    on_main_thread([reply = reply_, text = std::move(json_text)] { reply->resolve(text); });
  }
  void reject(std::string json_error) override {
    on_main_thread([reply = reply_, text = std::move(json_error)] { reply->reject(text); });
  }
  std::shared_ptr<FrontendChannel> open_channel(const nlohmann::json& handle) override {
    // The order matters: indexing a const object by a missing key is undefined, so contains comes
    // first. A handle {"__TIDEWHARF_CHANNEL__": 7} opens channel 7.
    if (!handle.is_object() || !handle.contains(kChannelKey) || !handle[kChannelKey].is_number_integer()) {
      throw std::invalid_argument("expected a channel handle");
    }
    return std::make_shared<BridgeChannel>(view_, generation_, handle[kChannelKey].get<std::int64_t>());
  }

 private:
  std::weak_ptr<ViewState> view_;
  std::uint64_t generation_;
  std::shared_ptr<BridgeReply> reply_;
};

}  // namespace

void ViewState::evaluate(const std::string& script) {
  // Once closed() has run, the raw view pointer must not be used. No callback is given, so the
  // script's result and errors are dropped.
  if (!alive) return;
  webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

// Listeners are cleared lazily, on the first use after a page change. If the set was stamped 1 and
// the generation is now 2, it is emptied and stamped 2, so each public method must call this
// before it touches listened_.
void ViewState::forget_old_listeners() {
  if (listened_generation_ == generation) return;
  listened_.clear();
  listened_generation_ = generation;
}

void ViewState::add_listener(const std::string& event, std::int64_t id) {
  forget_old_listeners();
  listened_[event].insert(id);
}

void ViewState::remove_listener(const std::string& event, std::int64_t id) {
  forget_old_listeners();
  const auto it = listened_.find(event);
  if (it == listened_.end()) return;
  it->second.erase(id);
  // The empty set has to go too, because listens only asks whether the event has an entry.
  if (it->second.empty()) listened_.erase(it);
}

bool ViewState::listens(const std::string& event) {
  forget_old_listeners();
  return listened_.count(event) != 0;
}

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

BridgeReply::BridgeReply(BridgeReply&& other) noexcept : reply_(other.reply_), context_(other.context_) {
  // The moved-from object must hold nulls, or its destructor would reject and release a reply that
  // now belongs to this one.
  other.reply_ = nullptr;
  other.context_ = nullptr;
}

BridgeReply::~BridgeReply() {
  if (reply_) {
    // A call dropped unanswered must not leave the page waiting for ever.
    if (context_) webkit_script_message_reply_return_error_message(reply_, "\"the call was dropped\"");
    webkit_script_message_reply_unref(reply_);
  }
  if (context_) g_object_unref(context_);
}

void BridgeReply::resolve(const std::string& json_text) {
  if (!reply_) return;
  // The page gets the JSON as a string, not as a parsed value.
  JSCValue* value = jsc_value_new_string(context_, json_text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(reply_);
  // Null marks the reply as answered: a later resolve or reject returns at once, and the
  // destructor does not report a dropped call.
  reply_ = nullptr;
}

void BridgeReply::reject(const std::string& json_error) {
  if (!reply_) return;
  webkit_script_message_reply_return_error_message(reply_, json_error.c_str());
  webkit_script_message_reply_unref(reply_);
  reply_ = nullptr;
}

std::shared_ptr<ViewState> create_web_view(const WebViewSpec& spec, BridgeDelivery deliver) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  WebKitUserScript* script =
      webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);

  auto state = std::make_shared<ViewState>();
  state->label = spec.label;
  // These properties can be set only at construction, hence g_object_new. A null related view
  // gives this one no process to share.
  state->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", spec.related,
                                             "user-content-manager", content,
                                             "is-controlled-by-automation", spec.controlled_by_automation ? TRUE : FALSE,
                                             nullptr));
  // The view holds its own reference, so content stays valid for the signal connected below.
  g_object_unref(content);
  auto* hook = new BridgeHook{state, std::move(deliver)};
  g_signal_connect_data(content, "script-message-with-reply-received::tidewharf", G_CALLBACK(on_message), hook,
                        +[](gpointer data, GClosure*) { delete static_cast<BridgeHook*>(data); },
                        GConnectFlags{});
  g_signal_connect(state->view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(state->view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                     // A new page: the channels of the old one are gone.
                     if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<ViewState*>(data)->generation;
                   }),
                   state.get());
  // A view asked to close closes its window as the close button would, so
  // the window's close rule applies (with a tray the main window only
  // hides). A view a WebDriver session drives is left to the shell, which
  // ends the program with the session.
  g_signal_connect(state->view, "close", G_CALLBACK(+[](WebKitWebView* view, gpointer) {
                     if (webkit_web_view_is_controlled_by_automation(view)) return;
                     GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
                     // Without a window above it, the view is its own toplevel, so the type has to
                     // be checked before closing.
                     if (GTK_IS_WINDOW(window)) gtk_window_close(GTK_WINDOW(window));
                   }),
                   nullptr);
  WebKitSettings* settings = webkit_web_view_get_settings(state->view);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, spec.console_to_stdout);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Without a GPU, compositing runs on a software GL whose buffers cost a
  // web process some 70 MB and paint no faster than plain painting; with
  // one, WebKit's own choice stands.
  static const bool gpu = has_render_node();
  if (!gpu) webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (spec.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(state->view, &clear);
  }
  return state;
}

std::unique_ptr<commands::InvocationShell> bridge_invocation_shell(const std::shared_ptr<ViewState>& from,
                                                                  BridgeReply reply) {
  // The generation is taken here, not when a channel is opened, so a command that opens one after
  // the page has changed gets a channel whose sends return false.
  return std::make_unique<BridgeInvocationShell>(from, from->generation.load(), std::move(reply));
}

std::string event_script(std::string_view event, std::string_view json_payload) {
  // The name is encoded as JSON so that quotes in it cannot break the script; the payload must
  // already be JSON. Event saved with payload 3 ends in __event("saved",3).
  return "window.__TIDEWHARF__&&window.__TIDEWHARF__.__event(" + nlohmann::json(std::string(event)).dump() + "," +
         std::string(json_payload) + ");";
}

void register_app_scheme(const context::AssetProvider* assets) {
  WebKitWebContext* web = webkit_web_context_get_default();
  // The table is kept as a bare pointer with no release function, so it must outlive the web
  // context. The cast only fits the C signature; serve_app_request reads it back as const.
  webkit_web_context_register_uri_scheme(web, kAppScheme, serve_app_request, const_cast<context::AssetProvider*>(assets),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace tidewharf::gui::shell::gtk
