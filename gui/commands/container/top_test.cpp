// Rows of the engine's process table as process records, with and
// without column titles.

#include "gui/commands/container/top.hpp"

#include <gtest/gtest.h>

namespace tidewharf::gui::commands {
namespace {

using Row = std::vector<std::string>;

// Folds the optional result into one string, so a refused row and a parsed record can be compared
// in the same table. "skipped" cannot be mistaken for a record, whose text opens with a brace.
std::string process_text(const std::vector<std::string>& titles, const Row& row) {
  auto p = parse_top_row(titles, row);
  return p ? ::tidewharf::json::to_text(*p) : "skipped";
}

TEST(TopRows, ColumnsAreFoundByTitleOrLaidOutByCount) {
  const std::vector<std::string> aux = {"USER", "PID", "%CPU", "%MEM", "VSZ", "RSS", "TTY", "STAT", "START", "TIME", "COMMAND"};
  const std::vector<std::string> ef = {"UID", "PID", "PPID", "C", "STIME", "TTY", "TIME", "CMD"};
  // Blanks around a title and its letter case do not matter: " command " still answers for COMMAND
  // at index 3.
  const std::vector<std::string> padded = {" user", "pid ", "Time", " command "};
  struct Case {
    std::vector<std::string> titles;
    Row row;
    std::string want;
  };
  // With eleven titles and thirteen cells, the cells from index 10 on join with spaces, so "sh",
  // "-c", "x y" gives "sh -c x y". An empty VSZ leaves its key out and an empty command stays, but
  // an empty user or time drops the row. Without titles the cell count picks the layout: four
  // cells are pid, user, time and command, twelve follow the aux order, and three are too few.
  const std::vector<Case> cases = {
      {aux, {"root", "1", "0.0", "0.1", "1000", "500", "?", "Ss", "10:00", "0:00", "sleep 300"},
       R"({"user":"root","pid":"1","cpu":"0.0","memory":"0.1","vsz":"1000","rss":"500","tty":"?","stat":"Ss","start":"10:00","time":"0:00","command":"sleep 300"})"},
      {aux, {"root", "1", "0.0", "0.1", "", "500", "?", "Ss", "10:00", "0:00", "sh", "-c", "x y"},
       R"({"user":"root","pid":"1","cpu":"0.0","memory":"0.1","rss":"500","tty":"?","stat":"Ss","start":"10:00","time":"0:00","command":"sh -c x y"})"},
      {aux, {"root", "1", "0.0", "0.1", "1", "2", "?", "Ss", "10:00", "0:00", ""},
       R"({"user":"root","pid":"1","cpu":"0.0","memory":"0.1","vsz":"1","rss":"2","tty":"?","stat":"Ss","start":"10:00","time":"0:00","command":""})"},
      {aux, {"", "1", "0.0", "0.1", "1", "2", "?", "Ss", "10:00", "0:00", "x"}, "skipped"},
      {aux, {"root", "1", "0.0", "0.1", "1", "2", "?", "Ss", "10:00", "", "x"}, "skipped"},
      {aux, {"root", "1", "0.0"}, "skipped"},
      {ef, {"0", "7", "1", "0", "10:00", "pts/0", "00:00:01", "top", "-b"},
       R"({"user":"0","pid":"7","tty":"pts/0","start":"10:00","time":"00:00:01","command":"top -b"})"},
      {padded, {"root", "3", "0:01", "init"}, R"({"user":"root","pid":"3","time":"0:01","command":"init"})"},
      {{}, {"9", "root", "0:00", "sh"}, R"({"user":"root","pid":"9","time":"0:00","command":"sh"})"},
      {{}, {"9", "root", "0:00"}, "skipped"},
      {{}, {"root", "1", "0.0", "0.1", "1", "2", "", "S", "10:00", "0:00", "a", "b"},
       R"({"user":"root","pid":"1","cpu":"0.0","memory":"0.1","vsz":"1","rss":"2","tty":"","stat":"S","start":"10:00","time":"0:00","command":"a b"})"},
  };
  for (const Case& c : cases) {
    // The first cell labels a failure; the guard is there because front() on an empty row is
    // undefined.
    EXPECT_EQ(process_text(c.titles, c.row), c.want) << (c.row.empty() ? "" : c.row.front());
  }
  // The names are alternatives: ef has no USER, so UID at index 0 answers.
  EXPECT_EQ(find_top_column(ef, {"USER", "UID"}), 0U);
  EXPECT_EQ(find_top_column(padded, {"COMMAND", "CMD"}), 3U);
  EXPECT_EQ(find_top_column(aux, {"READ"}), std::nullopt);
}

}  // namespace
}  // namespace tidewharf::gui::commands
