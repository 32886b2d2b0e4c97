#include "cli/grammar/matches.hpp"

#include <cstdio>
#include <cstdlib>

namespace tidewharf::cli::grammar {
namespace {

const char* type_name(std::size_t index) {
  static const char* const names[] = {"bool", "String", "u16", "u32", "u64", "i64"};
  return index < std::size(names) ? names[index] : "?";
}

[[noreturn]] void mismatch(const std::string& id, const std::string& detail) {
  std::fprintf(stderr, "Mismatch between definition and access of `%s`. %s\n", id.c_str(), detail.c_str());
  std::abort();
}

}  // namespace

std::size_t value_index(ValueKind kind) {
  switch (kind) {
    case ValueKind::Flag: return 0;
    case ValueKind::Text:
    case ValueKind::Choice: return 1;
    case ValueKind::U16: return 2;
    case ValueKind::U32: return 3;
    case ValueKind::U64: return 4;
    case ValueKind::I64: return 5;
  }
  return 1;
}

const ArgMatch& Matches::checked(const std::string& id, std::size_t wanted) const {
  auto it = args.find(id);
  if (it == args.end())
    mismatch(id, "Unknown argument or group id.  Make sure you are using the argument id and not the short or long flags");
  const auto have = value_index(it->second.kind);
  if (have != wanted)
    mismatch(id, std::string("Could not downcast to ") + type_name(wanted) + ", need to downcast to " + type_name(have));
  return it->second;
}

ConversionError missing_subcommand() {
  return {ConversionError::Kind::MissingSubcommand, "a subcommand is required but one was not provided"};
}

ConversionError invalid_subcommand(const std::string& name) {
  return {ConversionError::Kind::InvalidSubcommand, "the subcommand '" + name + "' wasn't recognized"};
}

ConversionError missing_argument(const std::string& id) {
  return {ConversionError::Kind::MissingRequiredArgument, "the following required argument was not provided: " + id};
}

}  // namespace tidewharf::cli::grammar
