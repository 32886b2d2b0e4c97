#pragma once

#include <string>
#include <string_view>

namespace tidewharf::core::apps {

// A template author's note (HTML allowed) as one line of plain text: script,
// style and iframe elements dropped with their content, the text of the
// rest joined with spaces, white space collapsed. May be empty.
std::string sanitize_note_text(std::string_view note);

// Every run of Unicode white space made one space, none at either end.
std::string collapse_white_space(std::string_view text);

}  // namespace tidewharf::core::apps
