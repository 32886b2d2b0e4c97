#include "gui/commands/image/trivy_report.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "json/sorted_text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::gui::commands {
namespace {

// Spelled out: a file beside this one in its batch names nlohmann's json.
namespace tw_json = ::tidewharf::json;

std::string outcome_text(const ScanOutcome& outcome) {
  if (const auto* message = std::get_if<std::string>(&outcome)) return "error: " + *message;
  return tw_json::to_text(std::get<ScanResult>(outcome));
}

// The report as the scan's reader takes it, in two pieces as a pipe gives them.
std::string through_the_reader(const std::string& report) {
  ScanReportReader reader;
  reader.feed(std::string_view(report).substr(0, report.size() / 2));
  reader.feed(std::string_view(report).substr(report.size() / 2));
  try {
    (void)reader.finish();
  } catch (const tw_json::Error& e) {
    return std::string("not a document: ") + e.what();
  }
  return outcome_text(reader.take_outcome());
}

// The report made into its sorted text first, then read.
std::string through_the_sorted_text(const std::string& report) {
  tw_json::SortedTextReader sorted;
  sorted.feed(report);
  std::string text;
  try {
    text = sorted.finish();
  } catch (const tw_json::Error& e) {
    return std::string("not a document: ") + e.what();
  }
  return outcome_text(read_scan_outcome(text));
}

std::string finding(const std::string& id, const std::string& severity) {
  return R"({"VulnerabilityID":")" + id + R"(","Severity":")" + severity +
         R"(","PkgName":"p","InstalledVersion":"1"})";
}

// Read in the order of its bytes where it can be, every report gives what
// its sorted text gives: the same result, the same reading error (repeated
// keys and the order of faults among the reasons the two could part), the
// same fault for what is no document (faults a skipped value hides among
// them).
TEST(ScanReportReading, EveryReportGivesWhatItsSortedTextGives) {
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  // Enough findings to be handed on in many batches, the last one short.
  std::string many = R"({"Results":[{"Target":"m","Vulnerabilities":[)";
  for (int i = 0; i < 6000; ++i) many += (i == 0 ? "" : ",") + finding("C-" + std::to_string(i), i % 2 ? "low" : "x");
  many += "]}]}";
  // Large enough for several readers at once: entries of many findings,
  // one with a bad finding among thousands, one nested past the document's
  // limit though not past it on its own.
  const std::string padding(200, 'd');
  const auto entry = [&](const std::string& target, int count, int bad_at, const std::string& bad) {
    std::string text = R"({"Target":")" + target + R"(","Vulnerabilities":[)";
    for (int i = 0; i < count; ++i) {
      if (i != 0) text += ',';
      if (i == bad_at) {
        text += bad;
        continue;
      }
      text += R"({"VulnerabilityID":"C-)" + std::to_string(i) + R"(","Severity":"high","PkgName":"p",)"
              R"("InstalledVersion":"1","Description":")" + padding + "\"}";
    }
    return text + "]}";
  };
  const std::string nested = std::string(124, '[') + std::string(124, ']');
  const std::string large = R"({"Results":[)" + entry("a", 3000, -1, "") + "," + entry("b", 3000, -1, "") + "," +
                            entry("c", 3000, -1, "") + "]}";
  const std::string bad_among_many = R"({"Results":[)" + entry("a", 3000, -1, "") + "," +
                                     entry("b", 3000, 1500, R"({"VulnerabilityID":1})") + "]}";
  const std::string nested_finding =
      R"({"Results":[)" + entry("a", 3000, 2000, R"({"VulnerabilityID":"N","Severity":"low","PkgName":"p",)"
                                                   R"("InstalledVersion":"1","Extra":)" + nested + "}") + "]}";
  const std::string indented = ::nlohmann::ordered_json::parse(large).dump(2);
  const std::vector<std::string> reports = {
      R"({"SchemaVersion": 2, "Results": [{"Target": "t", "Vulnerabilities": [)" + finding("C-1", "high") + ", " +
          finding("C-2", "Crit\\u0069cal") + R"(]}, {"Target": "u", "Vulnerabilities": null}]})",
      R"({"Results":[{"Vulnerabilities":[)" + finding("C-1", "low") + R"(],"Target":""},{"Target":"b"}]})",
      R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":"é","Severity":"x","PkgName":"p",)"
      R"("InstalledVersion":"1","Title":"a\"b\n","Extra":{"CVSS":[1.5,{"v":null}]},"PrimaryURL":null}]}]})",
      R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":"C","Severity":"low","Severity":"HIGH",)"
      R"("PkgName":"p","InstalledVersion":"1"}]}]})",
      R"({"Results":[{"Target":"a","Target":"b"}]})",
      R"({"Results":[{"Target":"a"}],"Results":null})",
      R"({"Results":null,"Results":[{"Target":"a"}]})",
      R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":1,"Severity":2}]}]})",
      R"({"Results":[{"Vulnerabilities":[{"VulnerabilityID":"C","Severity":"x","PkgName":"p"}]}]})",
      R"({"Results":[{"Target":5,"Vulnerabilities":[{"VulnerabilityID":1}]}]})",
      R"({"Results":[{"Vulnerabilities":{"a":1}}]})",
      R"({"Results":[["t",[["C","LOW","p","1",null,"title",null,"u"]]]]})",
      R"([[["t",[["C","LOW","p","1",null,"title",null,"u"]]]]])",
      R"({"Results":[null]})",
      R"({"Results":"none"})",
      "{\"Other\":\"\xff\",\"Results\":[]}",
      R"({"Other":"\uDC00","Results":[]})",
      R"({"Other":1e400,"Results":[]})",
      R"({"Other":)" + deep + R"(,"Results":[]})",
      R"({"Results":[]} x)",
      R"({"Results":[)",
      many,
      many.substr(0, many.size() - 3),
      many + "}",
      large,
      bad_among_many,
      nested_finding,
      indented,
      R"({ "Results" : [ { "Target" : "s" , "Vulnerabilities" : [ ] } , { "Vulnerabilities" : [ ] } ] })",
      "",
      "null",
      R"("text")",
  };
  for (const std::string& report : reports) {
    EXPECT_EQ(through_the_reader(report), through_the_sorted_text(report)) << report;
  }
}

}  // namespace
}  // namespace tidewharf::gui::commands
