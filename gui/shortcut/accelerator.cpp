/*
 * Turns a shortcut text from the settings into the X11 accelerator form and swaps the registered
 * shortcut for a new one. The text is split at its "+" signs; the leading parts are collected as
 * modifier bits and the last part is looked up as the key. Writing the bits out in table order
 * makes "Shift+Ctrl+K" and "ctrl+shift+k" the same string, and replace_shortcut relies on this to
 * recognise an unchanged shortcut by plain comparison.
 */
#include "gui/shortcut/accelerator.hpp"

#include <array>
#include <cctype>
#include <vector>

namespace tidewharf::gui::shortcut {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values, which a plain char may hold for non-ASCII
  // bytes.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Bit per modifier, in the order the X11 form writes them.
constexpr std::array<std::string_view, 4> kModifierNames = {"<Control>", "<Shift>", "<Alt>", "<Super>"};

// Takes a lower-case name and returns its index in kModifierNames, or -1, which also tells
// parse_accelerator that a part may be a key.
int modifier_bit(const std::string& name) {
  if (name == "ctrl" || name == "control" || name == "cmdorctrl" || name == "commandorcontrol") return 0;
  if (name == "shift") return 1;
  if (name == "alt" || name == "option") return 2;
  if (name == "super" || name == "meta" || name == "cmd" || name == "command") return 3;
  return -1;
}

struct NamedKey {
  std::string_view text, keysym;
};
constexpr NamedKey kNamedKeys[] = {
    {";", "semicolon"},   {",", "comma"},         {".", "period"},        {"/", "slash"},
    {"\\", "backslash"},  {"'", "apostrophe"},    {"`", "grave"},         {"[", "bracketleft"},
    {"]", "bracketright"}, {"-", "minus"},        {"=", "equal"},         {"+", "plus"},
    {"space", "space"},   {"enter", "Return"},    {"return", "Return"},   {"tab", "Tab"},
    {"escape", "Escape"}, {"esc", "Escape"},      {"backspace", "BackSpace"}, {"delete", "Delete"},
    {"insert", "Insert"}, {"home", "Home"},       {"end", "End"},         {"pageup", "Page_Up"},
    {"pagedown", "Page_Down"}, {"up", "Up"},      {"down", "Down"},       {"left", "Left"},
    {"right", "Right"},   {"arrowup", "Up"},      {"arrowdown", "Down"},  {"arrowleft", "Left"},
    {"arrowright", "Right"},
};

std::string keysym_of(std::string_view token, std::string_view text) {
  const std::string name = lower(token);
  // A lone "f" returns here as a letter, so the function-key branch needs at least one more
  // character.
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) return name;
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f') {
    int n = 0;
    for (std::size_t i = 1; i < name.size(); ++i) {
      // Drives n so far below zero that no later digit can bring it back into 1 to 24: "f1x" ends
      // at -9928.
      if (!std::isdigit(static_cast<unsigned char>(name[i]))) n = -1000;
      n = n * 10 + (name[i] - '0');
    }
    // The number is written afresh, so "f05" gives "F5"; "f25" falls through to the table and is
    // refused.
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
  }
  for (const NamedKey& k : kNamedKeys) {
    if (k.text == name) return std::string(k.keysym);
  }
  throw ShortcutError("unknown key \"" + std::string(token) + "\" in shortcut \"" + std::string(text) + "\"");
}

// The parts between the "+" signs; a "+" right after a separator (or at the
// start) is the plus key itself.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // With "Ctrl++" the first "+" ends "Ctrl" and moves start to 5; the second sits at 5 itself,
    // so it is kept as the key.
    if (text[i] == '+' && i > start) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // After a trailing separator, as in "Ctrl+", this adds an empty part, which the caller reports
  // as a missing key.
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

std::string parse_accelerator(std::string_view text) {
  if (text.empty()) throw ShortcutError("the shortcut is empty");
  const std::vector<std::string_view> parts = split_parts(text);
  unsigned modifiers = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const int bit = modifier_bit(lower(parts[i]));
    if (bit < 0) {
      throw ShortcutError("\"" + std::string(parts[i]) + "\" in shortcut \"" + std::string(text) +
                          "\" is no modifier");
    }
    // Setting a bit twice changes nothing, so "Ctrl+Control+K" equals "Ctrl+K".
    modifiers |= 1u << bit;
  }
  const std::string_view key = parts.back();
  // A modifier in last place, as in "Ctrl+Shift", means the key was left out.
  if (key.empty() || modifier_bit(lower(key)) >= 0) {
    throw ShortcutError("the shortcut \"" + std::string(text) + "\" has no key");
  }
  std::string out;
  for (std::size_t bit = 0; bit < kModifierNames.size(); ++bit) {
    if (modifiers & (1u << bit)) out += kModifierNames[bit];
  }
  return out + keysym_of(key, text);
}

std::string replace_shortcut(ShortcutRegistry& registry, const std::string& current, std::string_view text) {
  std::string next = parse_accelerator(text);
  // The same keys again: they are registered already.
  if (next == current) return next;
  // Both this call and the parse above may throw, and each does so before the current keys are
  // touched.
  registry.register_keys(next);
  if (!current.empty()) registry.unregister_keys(current);
  return next;
}

}  // namespace tidewharf::gui::shortcut
