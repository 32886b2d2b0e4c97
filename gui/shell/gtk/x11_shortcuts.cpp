/*
 * Grabs global shortcut keys on the X11 root window and runs one shared callback when a grabbed
 * key goes down. Registering turns an accelerator text into a keycode and modifier mask, grabs
 * them and records both in grabs_. The event filter hands root-window key presses to pressed(),
 * which looks for a match in that same list. Releasing works from the recorded numbers, not from a
 * second parse of the text. The filter is installed with the first successful grab and stays until
 * destruction.
 */
#include "gui/shell/gtk/x11_shortcuts.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <array>
#include <utility>

namespace tidewharf::gui::shell::gtk {

namespace {

// Lock keys a press may come with that must not stop the shortcut.
constexpr std::array<unsigned, 4> kLockVariants = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// XGrabKey takes only real modifier bits, while GDK may report Super as a virtual one, so Super
// and Mod4 both become Mod4Mask.
unsigned x11_modifiers(GdkModifierType mods) {
  unsigned out = 0;
  if (mods & GDK_CONTROL_MASK) out |= ControlMask;
  if (mods & GDK_SHIFT_MASK) out |= ShiftMask;
  if (mods & GDK_MOD1_MASK) out |= Mod1Mask;
  if (mods & (GDK_SUPER_MASK | GDK_MOD4_MASK)) out |= Mod4Mask;
  return out;
}

GdkFilterReturn filter_root_event(GdkXEvent* native, GdkEvent*, gpointer data) {
  const auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress) return GDK_FILTER_CONTINUE;
  static_cast<const X11Shortcuts*>(data)->pressed(event->xkey.keycode, event->xkey.state);
  // Even a matched press is passed on, so GDK's own handling of the event goes ahead.
  return GDK_FILTER_CONTINUE;
}

GdkDisplay* x11_display() {
  GdkDisplay* display = gdk_display_get_default();
  // The default display can also belong to another backend such as Wayland, where the Xlib calls
  // made by the callers would have no X connection to use.
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    throw shortcut::ShortcutError("global shortcuts need an X11 display");
  }
  return display;
}

}  // namespace

X11Shortcuts::X11Shortcuts(std::function<void()> on_press) : on_press_(std::move(on_press)) {}

X11Shortcuts::~X11Shortcuts() {
  while (!grabs_.empty()) unregister_keys(grabs_.back().accelerator);
  // The filter holds a raw pointer to this object; GDK finds it by the same function and data pair
  // it was added with.
  if (filtering_) gdk_window_remove_filter(gdk_get_default_root_window(), filter_root_event, this);
}

void X11Shortcuts::register_keys(const std::string& accelerator) {
  GdkDisplay* display = x11_display();
  guint keyval = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(accelerator.c_str(), &keyval, &mods);
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  // A text GTK cannot parse leaves keyval at 0, and a keysym on no key gives keycode 0, so one
  // check covers both.
  const KeyCode keycode = keyval == 0 ? 0 : XKeysymToKeycode(x, keyval);
  if (keycode == 0) throw shortcut::ShortcutError("no key on this keyboard for \"" + accelerator + "\"");
  const unsigned modifiers = x11_modifiers(mods);
  const Window root = DefaultRootWindow(x);
  gdk_x11_display_error_trap_push(display);
  // X compares a grab's modifiers exactly, so each lock combination needs its own grab: Control
  // alone would miss Control with Num Lock.
  for (unsigned lock : kLockVariants) XGrabKey(x, keycode, modifiers | lock, root, False, GrabModeAsync, GrabModeAsync);
  // Grab errors arrive asynchronously; the sync brings them in while the trap is still set.
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    gdk_x11_display_error_trap_push(display);
    // Some of the four grabs may have succeeded before one failed, so all are released.
    for (unsigned lock : kLockVariants) XUngrabKey(x, keycode, modifiers | lock, root);
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    throw shortcut::ShortcutError("the keys \"" + accelerator + "\" are held by another program");
  }
  if (!filtering_) {
    gdk_window_add_filter(gdk_get_default_root_window(), filter_root_event, this);
    filtering_ = true;
  }
  grabs_.push_back({accelerator, keycode, modifiers});
}

// The text must equal the registered one exactly; an unknown text does nothing.
void X11Shortcuts::unregister_keys(const std::string& accelerator) {
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if (it->accelerator != accelerator) continue;
    GdkDisplay* display = x11_display();
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    gdk_x11_display_error_trap_push(display);
    for (unsigned lock : kLockVariants) XUngrabKey(x, it->keycode, it->modifiers | lock, DefaultRootWindow(x));
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display);
    grabs_.erase(it);
    return;
  }
}

void X11Shortcuts::pressed(unsigned keycode, unsigned state) const {
  // Drops lock and pointer-button bits: ControlMask | Mod2Mask becomes ControlMask, the form
  // stored in the grab.
  const unsigned wanted = state & (ControlMask | ShiftMask | Mod1Mask | Mod4Mask);
  for (const Grab& g : grabs_) {
    if (g.keycode == keycode && g.modifiers == wanted) {
      on_press_();
      return;
    }
  }
}

}  // namespace tidewharf::gui::shell::gtk
