#include "gui/commands/image/trivy_records.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::gui::commands {
namespace {

// Spelled out: a file beside this one in its batch names nlohmann's json.
namespace tw_json = ::tidewharf::json;

// The summary's text, or the reading's error text.
template <class Read>
std::string outcome(Read read) {
  try {
    return tw_json::to_text(summarize_trivy_output(read()));
  } catch (const tw_json::Error& e) {
    return std::string("error: ") + e.what();
  }
}

// The report is read from the compact text of its value; every report,
// well-formed or not, gives what reading its value tree gives.
TEST(TrivyReportReading, TheSortedTextReadsAsTheValueTree) {
  const std::vector<std::string> reports = {
      R"({"SchemaVersion":2,"Results":[{"Vulnerabilities":[{"VulnerabilityID":"C-1","Severity":"high",)"
      R"("PkgName":"p","InstalledVersion":"1","Extra":{"x":[1]}}],"Target":"t"}]})",
      R"({"Results":[{"Target":"a","Target":"b"},{"Target":"c","Vulnerabilities":null}],"Results":null})",
      R"([[["t",[["C","LOW","p","1",null,"title",null,"u"]]]]])",
      R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":"C","Severity":"x","PkgName":"p"}]}]})",
      R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":1,"Severity":"x"}]}]})",
      R"({"Results":[{"Target":5,"Vulnerabilities":[{"VulnerabilityID":1}]}]})",
      R"({"Results":[{"Vulnerabilities":{"a":1}}]})",
      R"({"Results":[["t",[["C","LOW","p"]]]]})",
      R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":"C","Severity":"x","PkgName":"p",)"
      R"("InstalledVersion":"1","FixedVersion":2.5}]}]})",
      R"({"Results":"none"})",
      "null",
      R"("text")",
      "[]",
      "[1,2]",
  };
  for (const std::string& report : reports) {
    const auto tree = tw_json::parse(report);
    const std::string sorted = tw_json::write(tree);
    EXPECT_EQ(outcome([&] { return read_trivy_output(sorted); }),
              outcome([&] { return tw_json::read_value<TrivyOutput>(tree); }))
        << report;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
