#pragma once

// Reading a front-end command's arguments: each under its camelCase key, a
// missing required key or a value of the wrong type refused with the texts
// the shell uses, before the command runs.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "json/record.hpp"

namespace tidewharf::gui::commands {

class InvalidArgs : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure a command answers with a JSON value of its own instead of a
// CommandError (the text is that value's JSON).
class CommandRejection : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The two refusals, for readers of an argument that is not a record value.
inline InvalidArgs missing_arg_error(std::string_view command, const std::string& key) {
  return InvalidArgs("command " + std::string(command) + " missing required key " + key);
}
inline InvalidArgs invalid_arg_error(std::string_view command, const std::string& key, std::string_view why) {
  return InvalidArgs("invalid args `" + key + "` for command `" + std::string(command) + "`: " + std::string(why));
}

template <class T>
T required_arg(const nlohmann::json& args, std::string_view command, const std::string& key) {
  auto it = args.is_object() ? args.find(key) : args.end();
  if (it == args.end()) {
    throw missing_arg_error(command, key);
  }
  try {
    return ::tidewharf::json::read_value<T>(*it);
  } catch (const std::exception& e) {
    throw invalid_arg_error(command, key, e.what());
  }
}

// An argument that may be absent or null: none then.
template <class T>
std::optional<T> optional_arg(const nlohmann::json& args, std::string_view command, const std::string& key) {
  if (!args.is_object() || !args.contains(key)) return std::nullopt;
  return required_arg<std::optional<T>>(args, command, key);
}

}  // namespace tidewharf::gui::commands
