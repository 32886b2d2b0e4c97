#include "json/sorted_text_reader.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/text_reader.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {
namespace {

// What reading the whole text at once gives: the writer's text of its tree,
// or the reader's error text.
std::string whole(const std::string& text) {
  try {
    return write(parse(text));
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

std::string in_pieces(const std::string& text, const std::vector<std::size_t>& cuts) {
  SortedTextReader reader;
  std::size_t from = 0;
  for (const std::size_t cut : cuts) {
    reader.feed(std::string_view(text).substr(from, cut - from));
    from = cut;
  }
  reader.feed(std::string_view(text).substr(from));
  try {
    return reader.finish();
  } catch (const Error& e) {
    return std::string("error: ") + e.what();
  }
}

const std::vector<std::string> kDocuments = {
    // Well-formed: members reordered, repeated keys, every scalar form.
    R"({"b":1,"a":[true,false,null],"c":{"z":"x","y":-2}})",
    "{\n  \"SchemaVersion\": 2,\n  \"Results\": [\n    {\"Target\": \"t\", \"Vulnerabilities\": []}\n  ]\n}\n",
    R"({"k":1,"k":{"n":2},"a":0,"k":[3]})",
    R"([1.0, 1e21, -0, 0.25, 12345678901234567890, -9223372036854775808, 1e-7, 100000000000000000000])",
    R"("esc \"\\\/\b\f\n\r\t \u00e9 \ud83d\ude00 é")",
    R"({"":{},"é":[],"e":[[],{}]})",
    // Keys alike in their first eight bytes, or alike but for a trailing
    // NUL or a byte past ASCII, repeated ones among them.
    R"({"abcdefghij":1,"abcdefgh":2,"abcdefgh\u0000":3,"abcdefghi":4,"abcdefgh\u0000":5,"a\u0000":6,"a":7,)"
    R"("\u00e9t":8,"abcdefgg\u00ff":9,"abcdefgh":10,"zz":11})",
    "  42  ",
    "7",
    "{}",
    "\t[ ]\r\n",
    // Faults: every kind the reader names, and the end cutting in anywhere.
    "",
    "   ",
    R"({"a":1)",
    R"({"a":1,)",
    R"({"a")",
    R"({"a" 1})",
    R"({"a":1 "b":2})",
    R"({"a":1,})",
    R"({1:2})",
    R"([1,2)",
    R"([1,])",
    R"([1 2])",
    "[tru]",
    "[nul",
    "[-]",
    "[01]",
    "[1.]",
    "[1e]",
    "[1e400]",
    R"(["abc)",
    R"(["a\x"])",
    R"(["\u12"])",
    R"(["\ud800"])",
    R"(["\udc00"])",
    "[\"tab\there\"]",
    "[\"bad \xff utf8\"]",
    // Stops well into a long string, where it is scanned sixteen bytes at a time.
    "[\"a longer run of plain text \xff and on\", \"a longer run of plain\ttext\"]",
    "{\"a longer run of plain key \u00e9\": \"a longer run of plain text \\\" quoted\"}",
    "{\"a\":\n [1,\n  2]\n} x",
    "{\n\"a\": [1,\n2,\n",
    // A deep indent before a fault: its spaces are passed over in runs.
    "{\n                   \"a\":\n                    [1,\n                    ]}",
    "[1] [2]",
    "@",
};

TEST(SortedTextReaderTest, AnySplitGivesWhatTheWholeTextGives) {
  for (const std::string& doc : kDocuments) {
    const std::string expected = whole(doc);
    EXPECT_EQ(in_pieces(doc, {}), expected) << doc;
    for (std::size_t cut = 0; cut <= doc.size(); ++cut) {
      EXPECT_EQ(in_pieces(doc, {cut}), expected) << doc << " cut at " << cut;
    }
    std::vector<std::size_t> every_byte;
    for (std::size_t i = 1; i < doc.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(in_pieces(doc, every_byte), expected) << doc << " byte by byte";
  }
}

TEST(SortedTextReaderTest, NestingBeyondTheLimitFailsAsTheWholeTextDoes) {
  for (const int depth : {128, 129}) {
    const std::string doc = std::string(depth, '[') + std::string(depth, ']');
    EXPECT_EQ(in_pieces(doc, {static_cast<std::size_t>(depth)}), whole(doc)) << depth;
  }
}

// A report of a few megabytes in pieces of a pipe's size: the big member
// is put in order in place, a repeated key before it dropped, and the
// places of faults far into the text are counted across the pieces.
TEST(SortedTextReaderTest, LargeDocumentsInPipeSizedPieces) {
  std::string findings;
  for (int i = 0; i < 8000; ++i) {
    if (i > 0) findings += ",\n";
    findings += R"(  {"VulnerabilityID": "CVE-)" + std::to_string(i) +
                R"(", "Severity": "HIGH", "Description": ")" + std::string(100, 'd') + R"("})";
  }
  const std::string report = "{\"SchemaVersion\": 2, \"Results\": 1,\n \"Results\": [{\"Target\": \"t\", "
                             "\"Vulnerabilities\": [\n" + findings + "]}], \"ArtifactName\": \"x\"}\n";
  const std::string truncated = report.substr(0, report.size() - 40);
  const std::string broken = report.substr(0, report.size() / 2) + "?" + report.substr(report.size() / 2);
  for (const std::string* doc : {&report, &truncated, &broken}) {
    std::vector<std::size_t> cuts;
    for (std::size_t at = 65536; at < doc->size(); at += 65536) cuts.push_back(at);
    EXPECT_EQ(in_pieces(*doc, cuts), whole(*doc));
  }
}

TEST(SortedTextReaderTest, BytesAfterAFaultAreDropped) {
  SortedTextReader reader;
  reader.feed("[1,,");
  EXPECT_TRUE(reader.failed());
  reader.feed(std::string(1000, 'x'));
  try {
    (void)reader.finish();
    FAIL() << "no fault";
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "expected value at line 1 column 4");
  }
}

}  // namespace
}  // namespace tidewharf::json
