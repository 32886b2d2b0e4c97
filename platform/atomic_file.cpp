/*
 * Replaces files whole by filling a temporary and committing it over the target; the JSON
 * overloads share one template that renders the text first.
 */
#include "platform/atomic_file.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/temporary_file.hpp"

namespace tidewharf::platform {
namespace {

template <typename Json>
void write_json(const std::filesystem::path& target, const Json& value, FileMode mode) {
  // dump throws on invalid UTF-8, at which point no temporary exists and the target is untouched.
  std::string text = value.dump(2);
  text.push_back('\n');
  write_file_atomic(target, text, mode);
}

}  // namespace

void write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                       FileMode mode) {
  TemporaryFile file = TemporaryFile::create(target.parent_path(), target.filename().string(), 0600);
  // The mode is set before the commit, so the target never appears with the temporary's one.
  file.set_mode(static_cast<mode_t>(mode));
  file.write_all(bytes);
  file.commit_to(target);
}

void write_json_atomic(const std::filesystem::path& target, const nlohmann::json& value,
                       FileMode mode) {
  write_json(target, value, mode);
}

void write_json_atomic(const std::filesystem::path& target, const nlohmann::ordered_json& value,
                       FileMode mode) {
  write_json(target, value, mode);
}

}  // namespace tidewharf::platform
