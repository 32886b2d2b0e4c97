/*
 * Covers the parsing of shortcut texts and the order in which one registered shortcut replaces
 * another. The parser is tested with tables of accepted and refused texts, the replacement with an
 * in-memory registry that can refuse keys.
 */
#include "gui/shortcut/accelerator.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tidewharf::gui::shortcut {
namespace {

TEST(Accelerator, TextsBecomeTheirX11Form) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ctrl+;", "<Control>semicolon"},
      {"ctrl+shift+k", "<Control><Shift>k"},
      {"Shift+Ctrl+K", "<Control><Shift>k"},
      {"Alt+Space", "<Alt>space"},
      {"Super+F5", "<Super>F5"},
      {"CmdOrCtrl+1", "<Control>1"},
      {"Ctrl++", "<Control>plus"},
      {"Ctrl+Alt+/", "<Control><Alt>slash"},
      {"F24", "F24"},
      {"Meta+PageDown", "<Super>Page_Down"},
  };
  for (const auto& [text, x11] : cases) EXPECT_EQ(parse_accelerator(text), x11) << text;
}

TEST(Accelerator, TextsWithoutOneKnownKeyAreRefused) {
  // The refusals come from different steps: "Hyper" and the "A" of "Ctrl+A+B" fail as modifiers,
  // "Ctrl+" and "Ctrl+Shift" lack a key, and F0, F25 and "KK" fail the key lookup.
  for (const char* text : {"", "Ctrl+", "Ctrl+Shift", "Hyper+K", "Ctrl+F25", "Ctrl+F0", "Ctrl+KK", "Ctrl+A+B"}) {
    EXPECT_THROW(parse_accelerator(text), ShortcutError) << text;
  }
}

// Keys another client holds cannot be registered.
class FakeRegistry : public ShortcutRegistry {
 public:
  std::set<std::string> taken_elsewhere;
  std::set<std::string> registered;
  void register_keys(const std::string& accelerator) override {
    // Keys already registered here are refused too, so replacing a shortcut with itself would
    // throw if it reached the registry.
    if (taken_elsewhere.count(accelerator) || registered.count(accelerator)) throw ShortcutError("keys taken");
    registered.insert(accelerator);
  }
  void unregister_keys(const std::string& accelerator) override { registered.erase(accelerator); }
};

TEST(ReplaceShortcut, TheOldKeysStayUntilTheNewAreHeld) {
  FakeRegistry registry;
  std::string current = replace_shortcut(registry, "", "Ctrl+;");
  EXPECT_EQ(registry.registered, std::set<std::string>{"<Control>semicolon"});

  // Not a shortcut, or keys held elsewhere: the old one still works.
  EXPECT_THROW(replace_shortcut(registry, current, "Ctrl+Nope"), ShortcutError);
  // "Alt+K" parses well, so this refusal comes from the registry, whereas "Ctrl+Nope" above fails
  // before reaching it.
  registry.taken_elsewhere.insert("<Alt>k");
  EXPECT_THROW(replace_shortcut(registry, current, "Alt+K"), ShortcutError);
  EXPECT_EQ(registry.registered, std::set<std::string>{"<Control>semicolon"});

  // The same keys twice, then new keys in place of the old.
  EXPECT_EQ(replace_shortcut(registry, current, "ctrl+;"), current);
  current = replace_shortcut(registry, current, "Super+F5");
  EXPECT_EQ(current, "<Super>F5");
  // Comparing the whole set shows both that the new keys were added and that the old were
  // released.
  EXPECT_EQ(registry.registered, std::set<std::string>{"<Super>F5"});
}

}  // namespace
}  // namespace tidewharf::gui::shortcut
