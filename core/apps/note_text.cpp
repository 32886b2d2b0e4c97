#include "core/apps/note_text.hpp"

#include <memory>
#include <vector>

#include <gumbo.h>
#include <re2/re2.h>

#include "core/apps/unicode_regex.hpp"

namespace tidewharf::core::apps {

namespace {

const re2::RE2& active_elements() {
  static const auto pattern =
      compile_unicode_pattern(R"((?is)<(script|style|iframe)[^>]*>.*?</(script|style|iframe)>)");
  return *pattern;
}

const re2::RE2& white_space_run() {
  static const auto pattern = compile_unicode_pattern(R"(\s+)");
  return *pattern;
}

void collect_text(const GumboNode* node, std::vector<std::string_view>& pieces) {
  switch (node->type) {
    case GUMBO_NODE_TEXT:
    case GUMBO_NODE_WHITESPACE:
    case GUMBO_NODE_CDATA: pieces.emplace_back(node->v.text.text); break;
    case GUMBO_NODE_DOCUMENT:
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
      const GumboVector& children =
          node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
      for (unsigned i = 0; i < children.length; ++i) {
        collect_text(static_cast<const GumboNode*>(children.data[i]), pieces);
      }
      break;
    }
    default: break;
  }
}

}  // namespace

std::string collapse_white_space(std::string_view text) {
  std::string out(text);
  re2::RE2::GlobalReplace(&out, white_space_run(), " ");
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

std::string sanitize_note_text(std::string_view note) {
  std::string html(note);
  re2::RE2::GlobalReplace(&html, active_elements(), "");

  // An HTML5 fragment parse in the context of a body element.
  GumboOptions options = kGumboDefaultOptions;
  options.fragment_context = GUMBO_TAG_BODY;
  options.fragment_namespace = GUMBO_NAMESPACE_HTML;
  std::unique_ptr<GumboOutput, void (*)(GumboOutput*)> output(
      gumbo_parse_with_options(&options, html.data(), html.size()),
      [](GumboOutput* o) { gumbo_destroy_output(&kGumboDefaultOptions, o); });
  std::vector<std::string_view> pieces;
  if (output) collect_text(output->root, pieces);
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += ' ';
    joined += pieces[i];
  }
  return collapse_white_space(joined);
}

}  // namespace tidewharf::core::apps
