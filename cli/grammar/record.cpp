#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar::detail {

std::string default_long_name(std::string_view id) {
  std::string out(id);
  for (auto& c : out)
    if (c == '_') c = '-';
  return out;
}

std::string upper(std::string_view id) {
  std::string out(id);
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace tidewharf::cli::grammar::detail
