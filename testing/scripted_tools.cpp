/*
 * Sets up a folder of executable script copies and talks to them through files. answer() writes
 * one folder per command line under "answers", and calls() reads back argv.log. The object itself
 * keeps nothing but the folder, so answers can be changed between runs.
 */
#include "testing/scripted_tools.hpp"

#include <fstream>
#include <sstream>

namespace tidewharf::testing {
namespace {

void write_answer_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

ScriptedTools::ScriptedTools(const std::filesystem::path& script, const std::vector<std::string>& names,
                             const std::string& folder_prefix)
    : tools_(folder_prefix) {
  for (const std::string& name : names) {
    std::filesystem::copy_file(source_dir() / script, dir() / name);
    std::filesystem::permissions(dir() / name, std::filesystem::perms::owner_all);
  }
  std::filesystem::copy_file(source_dir() / "testing" / "play-answer", dir() / "play-answer");
  std::filesystem::create_directories(dir() / "answers");
}

void ScriptedTools::answer(const std::string& line, const ScriptedToolAnswer& answer) const {
  std::string key = line;
  // Characters other than letters, digits, '.' and '-' become '_', so "podman machine ls --all" is
  // kept under "podman_machine_ls_--all". Lines that differ only in replaced characters share one
  // answer.
  for (char& c : key) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  const auto folder = dir() / "answers" / key;
  // Starts from an empty folder, or an earlier answer's optional files, such as "hang" or "delay",
  // would stay beside the new ones.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  write_answer_file(folder / "out", answer.out);
  if (!answer.err.empty()) write_answer_file(folder / "err", answer.err);
  write_answer_file(folder / "exit", std::to_string(answer.exit));
  if (answer.encoding != ScriptedToolAnswer::Encoding::Utf8) {
    write_answer_file(folder / "encoding",
                      answer.encoding == ScriptedToolAnswer::Encoding::Utf16 ? "utf16" : "utf16bom");
  }
  if (answer.big) write_answer_file(folder / "big", "");
  if (answer.hang) write_answer_file(folder / "hang", "");
  if (answer.delay_seconds > 0) {
    std::ostringstream seconds;
    seconds << answer.delay_seconds;
    write_answer_file(folder / "delay", seconds.str());
  }
}

std::vector<std::string> ScriptedTools::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(dir() / "argv.log");
  // Without a log file the stream fails at once and the list is empty.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void ScriptedTools::clear_calls() const { std::filesystem::remove(dir() / "argv.log"); }

}  // namespace tidewharf::testing
