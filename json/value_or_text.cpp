/*
 * Converts between the two forms on demand: asking for the form that is held copies it, or moves
 * it out of an expiring object, while asking for the other form writes or parses anew on each
 * call.
 */
#include "json/value_or_text.hpp"

#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {

ValueOrText ValueOrText::written(std::string text) {
  ValueOrText out;
  // Set directly, because the constructor would turn the string into a JSON string value.
  out.held_ = std::move(text);
  return out;
}

std::string ValueOrText::text() const& {
  if (const auto* text = std::get_if<std::string>(&held_)) return *text;
  return write(std::get<nlohmann::json>(held_));
}

std::string ValueOrText::text() && {
  if (auto* text = std::get_if<std::string>(&held_)) return std::move(*text);
  return write(std::get<nlohmann::json>(held_));
}

nlohmann::json ValueOrText::value() const& {
  if (const auto* text = std::get_if<std::string>(&held_)) return parse(*text);
  return std::get<nlohmann::json>(held_);
}

nlohmann::json ValueOrText::value() && {
  if (const auto* text = std::get_if<std::string>(&held_)) return parse(*text);
  return std::move(std::get<nlohmann::json>(held_));
}

}  // namespace tidewharf::json
