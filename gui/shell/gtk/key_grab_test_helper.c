/* Another X client holding a key, for the desktop tests: grabs the key on
 * the root window with the named modifiers (also with Caps Lock and Num
 * Lock), prints "grabbed" and keeps the grab until it is killed.
 * Usage: key_grab_test_helper <keysym> [ctrl|shift|alt|super]... */
#include <stdio.h>
#include <string.h>

#include <X11/Xlib.h>

static int refused = 0;

static int on_error(Display* display, XErrorEvent* error) {
  (void)display;
  if (error->error_code == BadAccess) refused = 1;
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s <keysym> [ctrl|shift|alt|super]...\n", argv[0]);
    return 2;
  }
  Display* display = XOpenDisplay(NULL);
  if (display == NULL) {
    fprintf(stderr, "no X display\n");
    return 1;
  }
  const KeySym keysym = XStringToKeysym(argv[1]);
  const KeyCode keycode = keysym == NoSymbol ? 0 : XKeysymToKeycode(display, keysym);
  if (keycode == 0) {
    fprintf(stderr, "no key for %s\n", argv[1]);
    return 1;
  }
  unsigned modifiers = 0;
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "ctrl") == 0) modifiers |= ControlMask;
    else if (strcmp(argv[i], "shift") == 0) modifiers |= ShiftMask;
    else if (strcmp(argv[i], "alt") == 0) modifiers |= Mod1Mask;
    else if (strcmp(argv[i], "super") == 0) modifiers |= Mod4Mask;
    else {
      fprintf(stderr, "unknown modifier %s\n", argv[i]);
      return 2;
    }
  }
  XSetErrorHandler(on_error);
  const Window root = DefaultRootWindow(display);
  const unsigned locks[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
  for (unsigned i = 0; i < sizeof locks / sizeof locks[0]; ++i) {
    XGrabKey(display, keycode, modifiers | locks[i], root, False, GrabModeAsync, GrabModeAsync);
  }
  XSync(display, False);
  if (refused) {
    fprintf(stderr, "the key is held by another client\n");
    return 1;
  }
  printf("grabbed\n");
  fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
  }
}
