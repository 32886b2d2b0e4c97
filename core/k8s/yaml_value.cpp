/*
 * Turns YAML text into a JSON value by letting yaml-cpp's parser push events into a builder, with
 * no node tree in between. Scalars go through matchers that answer nullopt for no match, so the
 * caller can try the next type or refuse. Containers wait on a stack until their end event and are
 * then placed into their parent, while the builder keeps the running node count and the finished
 * anchored values. That state belongs to one document, so a second document needs a builder of its
 * own.
 */
#include "core/k8s/yaml_value.hpp"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/mark.h>
#include <yaml-cpp/parser.h>
#include <yaml-cpp/yaml.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

namespace tidewharf::core::k8s {

namespace {

using nlohmann::json;

// The parser hands over a short tag such as !!int already expanded, so tags are compared in this
// full form.
const char* const kIntTag = "tag:yaml.org,2002:int";
const char* const kFloatTag = "tag:yaml.org,2002:float";
const char* const kBoolTag = "tag:yaml.org,2002:bool";
const char* const kNullTag = "tag:yaml.org,2002:null";

// Run before any conversion, so whole_number gets at least one digit and no sign: a lone "-"
// leaves an empty text and fails here.
bool all_of_digits(std::string_view text, int base) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9' && c - '0' < base;
    const bool hex = base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
    if (!digit && !hex) return false;
  }
  return true;
}

// Digits of one base as a number: signed when it fits, else unsigned, else
// (decimal only) a float.
std::optional<json> whole_number(std::string_view digits, int base, bool negative) {
  std::uint64_t magnitude = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  if (ec == std::errc() && end == digits.data() + digits.size()) {
    if (!negative) {
      if (magnitude <= static_cast<std::uint64_t>(INT64_MAX)) return json(static_cast<std::int64_t>(magnitude));
      return json(magnitude);
    }
    if (magnitude <= static_cast<std::uint64_t>(INT64_MAX)) return json(-static_cast<std::int64_t>(magnitude));
    // The magnitude 9223372036854775808 has no positive signed form to negate, so the lowest
    // integer is returned directly.
    if (magnitude == static_cast<std::uint64_t>(INT64_MAX) + 1) return json(INT64_MIN);
  }
  // Reached when the digits fit no 64-bit integer. A plain hexadecimal or octal text of that size
  // ends up as a string, while 18446744073709551616 goes on to become a double.
  if (base != 10) return std::nullopt;
  double value = 0;
  const auto [fend, fec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (fec != std::errc() || fend != digits.data() + digits.size()) return std::nullopt;
  return json(negative ? -value : value);
}

// [-+]?[0-9]+, 0o[0-7]+, 0x[0-9a-fA-F]+
std::optional<json> core_int(std::string_view text) {
  // The prefixed forms take no sign: "-0x1F" falls to the decimal branch and fails at the "x". A
  // leading zero alone means nothing, so "017" is 17.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'o' || text[1] == 'x')) {
    const int base = text[1] == 'o' ? 8 : 16;
    if (!all_of_digits(text.substr(2), base)) return std::nullopt;
    return whole_number(text.substr(2), base, false);
  }
  const bool negative = !text.empty() && text[0] == '-';
  const std::string_view digits = !text.empty() && (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
  if (!all_of_digits(digits, 10)) return std::nullopt;
  return whole_number(digits, 10, negative);
}

bool is_infinity_or_nan(std::string_view text) {
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
  return text == ".inf" || text == ".Inf" || text == ".INF" || text == ".nan" || text == ".NaN" || text == ".NAN";
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
std::optional<json> core_float(std::string_view text) {
  // The grammar is walked by hand first because from_chars also accepts words such as "inf" and
  // "nan", which are plain texts here.
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) rest.remove_prefix(1);
  std::size_t i = 0;
  std::size_t before = 0, after = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++before;
  if (i < rest.size() && rest[i] == '.') {
    ++i;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++after;
    // Digits are needed on at least one side of the point: "1." and ".5" pass, "." does not.
    if (before == 0 && after == 0) return std::nullopt;
  } else if (before == 0) {
    return std::nullopt;
  }
  if (i < rest.size() && (rest[i] == 'e' || rest[i] == 'E')) {
    ++i;
    if (i < rest.size() && (rest[i] == '-' || rest[i] == '+')) ++i;
    std::size_t exponent = 0;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') ++i, ++exponent;
    if (exponent == 0) return std::nullopt;
  }
  if (i != rest.size()) return std::nullopt;
  double value = 0;
  // from_chars takes a leading minus but no plus, so "+1.5" is converted as "1.5". The text is not
  // empty here, as a digit was found above.
  const std::string_view number = text[0] == '+' ? text.substr(1) : text;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number can fit the grammar and still be out of range, such as "1e999". It gets no value:
  // plain it stays a text, under !!float it is refused.
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return json(value);
}

std::optional<json> core_bool(std::string_view text) {
  if (text == "true" || text == "True" || text == "TRUE") return json(true);
  if (text == "false" || text == "False" || text == "FALSE") return json(false);
  return std::nullopt;
}

bool core_null(std::string_view text) {
  return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Marks count from zero, messages from one.
std::string at_mark(const YAML::Mark& mark) {
  return " at line " + std::to_string(mark.line + 1) + ", column " + std::to_string(mark.column + 1);
}

[[noreturn]] void refuse_infinity(const YAML::Mark& mark) {
  throw YamlReadError("infinity and NaN have no JSON form" + at_mark(mark));
}

// The order decides the type. "12" fits the float grammar too, so integers must be tried first to
// stay integers. Infinity and NaN match none of the matchers and are refused before the fallback
// would keep them as texts; what is left, such as "1:20", is a text.
json plain_scalar(const YAML::Mark& mark, const std::string& text) {
  if (core_null(text)) return nullptr;
  if (auto b = core_bool(text)) return *b;
  if (auto i = core_int(text)) return *i;
  if (auto f = core_float(text)) return *f;
  if (is_infinity_or_nan(text)) refuse_infinity(mark);
  return text;
}

json tagged_scalar(const YAML::Mark& mark, const std::string& tag, const std::string& text) {
  std::optional<json> value;
  if (tag == kIntTag) {
    value = core_int(text);
  } else if (tag == kFloatTag) {
    // Tested first, so the message names infinity instead of calling the value invalid.
    if (is_infinity_or_nan(text)) refuse_infinity(mark);
    value = core_float(text);
    // Plain decimals already matched as floats, so "2" gives 2.0. This step adds the prefixed
    // forms: "0x1F" gives the integer 31.
    if (!value) value = core_int(text);
  } else if (tag == kBoolTag) {
    value = core_bool(text);
  } else if (tag == kNullTag) {
    if (core_null(text)) value = json(nullptr);
  } else {
    // !!str, !!binary and tags of an application's own stay texts.
    return text;
  }
  if (!value) throw YamlReadError("invalid value \"" + text + "\" for " + tag + at_mark(mark));
  return std::move(*value);
}

// Builds the value from the parser's events, one open container per frame,
// so the nesting and the expansion are counted as the text is read and a
// refusal comes at the first node past a limit.
class JsonBuilder : public YAML::EventHandler {
 public:
  std::optional<json> result;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}

  // A null used as a key is stored under "null", so "~: z" gives the member "null".
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    count(mark, 1);
    place(mark, nullptr, 0, anchor, 1, "null");
  }

  void OnAlias(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    const auto found = anchors_.find(anchor);
    // Anchors are remembered only once their node is finished, so a container that refers to
    // itself, as in &a [*a], is refused here.
    if (found == anchors_.end()) throw YamlReadError("unknown anchor" + at_mark(mark));
    const Anchored& anchored = found->second;
    // The whole expansion is charged before the value is copied. An alias to a list of ten scalars
    // costs 11 nodes, the list included.
    count(mark, anchored.nodes);
    std::string key_text = anchored.value.is_string() ? anchored.value.get<std::string>() : anchored.value.dump();
    place(mark, anchored.value, anchored.depth, YAML::NullAnchor, anchored.nodes, std::move(key_text));
  }

  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& text) override {
    // An untagged plain scalar arrives with the tag "?" and an untagged quoted one with "!"; other
    // tags were written in the text.
    count(mark, 1);
    // Keys are texts, as written (".inf" and "1" keys included).
    json value = awaiting_key() ? json(text)
                 : tag == "?"   ? plain_scalar(mark, text)
                 : tag == "!"   ? json(text)
                                : tagged_scalar(mark, tag, text);
    place(mark, std::move(value), 0, anchor, 1, text);
  }

  void OnSequenceStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(mark, json::array(), anchor);
  }
  void OnSequenceEnd() override { close(); }

  void OnMapStart(const YAML::Mark& mark, const std::string&, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(mark, json::object(), anchor);
  }
  void OnMapEnd() override { close(); }

 private:
  // A finished node with the cost of repeating it: the nodes it expands to, itself included, and
  // its levels of containers, 0 for a scalar.
  struct Anchored {
    json value;
    std::size_t nodes = 0;
    int depth = 0;
  };
  struct Frame {
    json value;
    YAML::anchor_t anchor = YAML::NullAnchor;
    YAML::Mark mark;
    // Empty while a mapping waits for a key, set while it waits for that key's value; not used for
    // sequences.
    std::optional<std::string> key;
    // Taken without the container itself, so the difference at its end counts the container and
    // its whole content.
    std::size_t nodes_before = 0;
    int child_depth = 0;
  };

  bool awaiting_key() const { return !stack_.empty() && stack_.back().value.is_object() && !stack_.back().key; }

  void count(const YAML::Mark& mark, std::size_t nodes) {
    // Compared with the room left. The subtraction cannot wrap, as nodes_ grows only after passing
    // this test.
    if (nodes > kYamlMaxNodes - nodes_) {
      throw YamlReadError("the document expands to more than " + std::to_string(kYamlMaxNodes) + " nodes" +
                          at_mark(mark));
    }
    nodes_ += nodes;
  }

  void check_depth(const YAML::Mark& mark, int depth) const {
    if (depth > kYamlMaxDepth)
      throw YamlReadError("recursion limit exceeded: nesting deeper than " + std::to_string(kYamlMaxDepth) +
                          " levels" + at_mark(mark));
  }

  void open(const YAML::Mark& mark, json empty, YAML::anchor_t anchor) {
    if (awaiting_key()) throw YamlReadError("a mapping key must be a scalar" + at_mark(mark));
    count(mark, 1);
    // The new container is not on the stack yet, hence the one added: the 128th level opens with
    // 127 frames below it, the 129th is refused.
    check_depth(mark, static_cast<int>(stack_.size()) + 1);
    stack_.push_back(Frame{std::move(empty), anchor, mark, std::nullopt, nodes_ - 1, 0});
  }

  // The frame is popped before it is placed, so the parent is on top and the depth test does not
  // count this container twice.
  void close() {
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    place(frame.mark, std::move(frame.value), frame.child_depth + 1, frame.anchor, nodes_ - frame.nodes_before, "");
  }

  // A finished node into its parent (or as the document), remembered under
  // its anchor.
  void place(const YAML::Mark& mark, json value, int depth, YAML::anchor_t anchor, std::size_t nodes,
             std::string key_text) {
    // Open containers plus the levels inside the value. This matters for aliases, whose inner
    // levels never passed through open: depth 3 under 127 open containers makes 130.
    check_depth(mark, static_cast<int>(stack_.size()) + depth);
    // Copied before the moves below empty the value.
    if (anchor != YAML::NullAnchor) anchors_[anchor] = Anchored{value, nodes, depth};
    if (stack_.empty()) {
      result = std::move(value);
      return;
    }
    Frame& parent = stack_.back();
    parent.child_depth = std::max(parent.child_depth, depth);
    if (parent.value.is_array()) {
      parent.value.push_back(std::move(value));
    } else if (!parent.key) {
      // open has already refused containers written as keys, so this catches an alias that stands
      // for one.
      if (value.is_structured()) throw YamlReadError("a mapping key must be a scalar" + at_mark(mark));
      parent.key = std::move(key_text);
    } else {
      // A repeated key overwrites the earlier value: "a: 1" then "a: 2" leaves 2.
      parent.value[*parent.key] = std::move(value);
      parent.key.reset();
    }
  }

  std::vector<Frame> stack_;
  std::map<YAML::anchor_t, Anchored> anchors_;
  std::size_t nodes_ = 0;
};

}  // namespace

json yaml_value(std::string_view text) {
  std::istringstream input{std::string(text)};
  JsonBuilder builder;
  // YamlReadError is no YAML::Exception, so the builder's refusals pass this handler unchanged;
  // only the parser's own errors are rewrapped.
  try {
    YAML::Parser parser(input);
    if (!parser.HandleNextDocument(builder)) return nullptr;
    // A separate builder keeps the first result intact while the parser looks for another
    // document.
    JsonBuilder rest;
    if (parser.HandleNextDocument(rest))
      throw YamlReadError("deserializing from YAML containing more than one document is not supported");
  } catch (const YAML::Exception& e) {
    throw YamlReadError(e.what());
  }
  return builder.result ? std::move(*builder.result) : json(nullptr);
}

}  // namespace tidewharf::core::k8s
