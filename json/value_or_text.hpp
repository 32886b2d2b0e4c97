#pragma once

// A JSON answer held either as a value tree or as its compact text, for
// answers that are written out as text anyway: a large listing can then be
// written once, straight from its records, instead of passing through trees.

#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace tidewharf::json {

class ValueOrText {
 public:
  // Most answers are trees.
  ValueOrText(nlohmann::json value = nullptr) : held_(std::move(value)) {}  // NOLINT: implicit on purpose

  // `text` must be one complete JSON value.
  static ValueOrText written(std::string text);

  bool is_text() const { return std::holds_alternative<std::string>(held_); }

  // The compact text: the tree written, or the text as it was given.
  std::string text() const&;
  std::string text() &&;

  // The value as a tree: the text parsed when it was given as text.
  nlohmann::json value() const&;
  nlohmann::json value() &&;

 private:
  std::variant<nlohmann::json, std::string> held_;
};

}  // namespace tidewharf::json
