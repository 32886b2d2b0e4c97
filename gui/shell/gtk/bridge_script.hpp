#pragma once

// The script every page of the program gets before its own: the page's
// bridge window.__TIDEWHARF__ (invoke, Channel, listen, emit, emitTo) over the
// "tidewharf" message handler. Calls are JSON texts; answers come back as
// JSON texts, failures as the error's JSON text in the rejection's message.
// Events and channel messages arrive as calls of __event and __channel that
// the shell evaluates in the page.

namespace tidewharf::gui::shell::gtk {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.__TIDEWHARF__) return;
  const handler = window.webkit.messageHandlers.tidewharf;
  let nextId = 1;
  const channels = new Map();
  const listeners = new Map();
  const parse = (text) => {
    try { return JSON.parse(text); } catch (e) { return text; }
  };
  class Channel {
    constructor() {
      this.id = nextId++;
      this.onmessage = () => {};
      channels.set(this.id, this);
    }
    toJSON() { return { __TIDEWHARF_CHANNEL__: this.id }; }
  }
  async function invoke(cmd, args = {}) {
    let answer;
    try {
      answer = await handler.postMessage(JSON.stringify({ cmd, args }));
    } catch (error) {
      throw parse(typeof error === "string" ? error : error.message);
    }
    return parse(answer);
  }
  // The shell sends an event only to the pages that listen to it.
  async function listen(event, callback) {
    const id = nextId++;
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, callback);
    try {
      await invoke("plugin:event|listen", { event, handler: id });
    } catch (error) {
      listeners.get(event).delete(id);
      throw error;
    }
    return () => {
      listeners.get(event).delete(id);
      return invoke("plugin:event|unlisten", { event, eventId: id });
    };
  }
  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload });
  }
  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target, event, payload });
  }
  function __event(event, payload) {
    const wanted = listeners.get(event);
    if (!wanted) return;
    for (const [id, callback] of wanted) callback({ event, id, payload });
  }
  function __channel(id, message) {
    const channel = channels.get(id);
    if (channel) channel.onmessage(message);
  }
  Object.defineProperty(window, "__TIDEWHARF__", {
    value: Object.freeze({ invoke, Channel, listen, emit, emitTo, __event, __channel }),
    writable: false,
    configurable: false,
  });
})();)JS";

}  // namespace tidewharf::gui::shell::gtk
