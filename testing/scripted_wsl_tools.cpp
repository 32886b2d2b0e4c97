#include "testing/scripted_wsl_tools.hpp"

#include <fstream>
#include <sstream>

namespace tidewharf::testing {
namespace {

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

ScriptedWslTools::ScriptedWslTools() {
  const auto script = source_dir() / "testing" / "wsl" / "scripted-tool";
  for (const char* name : {"wsl", "sc"}) {
    std::filesystem::copy_file(script, dir() / name);
    std::filesystem::permissions(dir() / name, std::filesystem::perms::owner_all);
  }
  std::filesystem::create_directories(dir() / "answers");
}

void ScriptedWslTools::answer(const std::string& line, const ScriptedToolAnswer& answer) {
  std::string key = line;
  for (char& c : key) {
    const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!kept) c = '_';
  }
  const auto folder = dir() / "answers" / key;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  write_text(folder / "out", answer.out);
  if (!answer.err.empty()) write_text(folder / "err", answer.err);
  write_text(folder / "exit", std::to_string(answer.exit));
  if (answer.encoding != ScriptedToolAnswer::Encoding::Utf8) {
    write_text(folder / "encoding", answer.encoding == ScriptedToolAnswer::Encoding::Utf16 ? "utf16" : "utf16bom");
  }
  if (answer.big) write_text(folder / "big", "");
  if (answer.hang) write_text(folder / "hang", "");
}

std::vector<std::string> ScriptedWslTools::calls() const {
  std::vector<std::string> lines;
  std::ifstream in(dir() / "argv.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace tidewharf::testing
