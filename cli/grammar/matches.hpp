#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/grammar/command_def.hpp"

namespace tidewharf::cli::grammar {

// One parsed value, held under the type its argument was declared with:
// flags as bool, text and choices as text, integers in their own width.
using Value = std::variant<bool, std::string, std::uint16_t, std::uint32_t, std::uint64_t, std::int64_t>;

struct ArgMatch {
  ValueKind kind = ValueKind::Text;
  std::vector<Value> values;  // empty: not given and no default
  bool from_default = false;
};

// The parse result of one command on the chosen path: a value entry for every
// argument it declares, and the chosen subcommand with its own result.
class Matches {
 public:
  std::map<std::string, ArgMatch> args;
  std::string subcommand_name;
  std::unique_ptr<Matches> subcommand;

  // The first value of `id`, or nothing when it holds none. T must be the
  // type of the argument's declaration: anything else is a fault of the
  // grammar code and ends the program.
  template <class T>
  std::optional<T> one(const std::string& id) const {
    const auto& m = checked(id, kind_index<T>());
    if (m.values.empty()) return std::nullopt;
    return std::get<T>(m.values.front());
  }

  template <class T>
  std::vector<T> all(const std::string& id) const {
    const auto& m = checked(id, kind_index<T>());
    std::vector<T> out;
    out.reserve(m.values.size());
    for (const auto& v : m.values) out.push_back(std::get<T>(v));
    return out;
  }

 private:
  template <class T>
  static std::size_t kind_index() {
    return Value(std::in_place_type<T>).index();
  }
  const ArgMatch& checked(const std::string& id, std::size_t wanted) const;
};

// The variant index under which values of a kind are held.
std::size_t value_index(ValueKind kind);

// Why a parse result could not become a record. Reported like a usage error.
struct ConversionError {
  enum class Kind { MissingSubcommand, InvalidSubcommand, MissingRequiredArgument };
  Kind kind;
  std::string message;
};

ConversionError missing_subcommand();
ConversionError invalid_subcommand(const std::string& name);
ConversionError missing_argument(const std::string& id);

}  // namespace tidewharf::cli::grammar
