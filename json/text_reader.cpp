/*
 * Builds a value tree from one JSON text, through one template instantiated for the sorted and the
 * document-order tree types.
 */
#include "json/text_reader.hpp"

#include "json/tree_builder.hpp"

namespace tidewharf::json {
namespace {

template <class J>
J parse_text(std::string_view text) {
  detail::Scanner scanner(text);
  int depth = 0;
  J root;
  detail::TreeBuilder<J>(scanner, depth).value(root);
  // -1 means that only white space was left; `[1] x` fails here, at column 5.
  if (scanner.skip_ws() != -1) scanner.peek_error(SyntaxCode::TrailingCharacters);
  return root;
}

}  // namespace

nlohmann::json parse(std::string_view text) { return parse_text<nlohmann::json>(text); }

nlohmann::ordered_json parse_ordered(std::string_view text) {
  return parse_text<nlohmann::ordered_json>(text);
}

}  // namespace tidewharf::json
