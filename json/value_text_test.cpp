/*
 * Checks the direct text writers against the value tree: to_value_text is compared with the
 * written or parsed tree, append_declared_text with to_text, and some results also with literal
 * text. The types at the top are registered through record and enumeration specializations, which
 * stand between the two unnamed namespaces because they specialize templates of the enclosing one.
 * loud_codec counts tree writes in a shared counter, which lets the tests show that no tree was
 * built. The last tests cover lists kept as text and the holder of either a tree or a text.
 */
#include "json/value_text.hpp"
#include "json/declared_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "json/record_enum.hpp"
#include "json/text_reader.hpp"
#include "json/sorted_json_text.hpp"
#include "json/value_or_text.hpp"
#include "json/written_list.hpp"
#include "json/writer.hpp"

namespace tidewharf::json {
namespace {

enum class Grade { low, high };
// Names and values that need escapes, written as when compiling.
enum class Mark { plain, odd };
struct Tagged {
  std::variant<std::monostate, Mark> value;
};
struct Marked {
  Mark mark = Mark::plain;
  Tagged tagged;
};

struct Port {
  std::uint16_t number = 0;
  std::optional<std::string> proto;
};

// Members declared out of name order, one of each codec kind.
struct Listing {
  // For to_value_text the registered names decide the order, not these declarations: Created comes
  // first because capitals precede lower-case letters in byte order, and zeta comes last.
  std::string zeta;
  // Both options stay empty in sample(). Only absent_skipped is registered with skip_if_empty, so
  // this one is written as null and the other is left out.
  std::optional<std::string> absent_kept;
  std::optional<std::string> absent_skipped;
  std::int64_t created = 0;
  double ratio = 0;
  bool alpha = false;
  std::vector<Port> ports;
  std::map<std::string, std::string> labels;
  std::optional<RawJson> raw;
  Grade level = Grade::low;
  nlohmann::json any;
};

struct Base {
  std::string project;
};
struct Flat {
  Base base;
  std::optional<bool> detach;
};

// An adjacently tagged enumeration, on its own, flattened and optional.
struct DeclaredShape {
  std::variant<std::monostate, Port, std::string> value;
};
// A text whose tree is counted: the declared text must never build one.
int loud_tree_writes = 0;
// Everything but write comes from string_codec, so the text itself is the same; only building a
// tree node raises the counter.
struct loud_codec : string_codec {
  static nlohmann::ordered_json write(const std::string& v) {
    ++loud_tree_writes;
    return v;
  }
};
struct Voiced {
  std::string word;
};
struct Said {
  std::variant<std::monostate, Voiced> value;
};
struct Speech {
  Said said;
  std::optional<Said> again;
  std::optional<Voiced> quiet;
};
// An internally tagged enumeration: the tag among the alternative's members.
struct Told {
  std::variant<std::monostate, Voiced, Port> value;
};
struct Reported {
  std::optional<Told> told;
  SortedJsonText report;
  std::vector<Told> more;
};
struct DeclaredFrame {
  std::uint64_t seq = 0;
  Base base;
  DeclaredShape shape;
  Listing listing;
  std::optional<DeclaredShape> maybe;
};

}  // namespace

template <> inline constexpr auto enumeration<Grade> = enum_values<Grade>("Grade", "low", "high");
template <> inline constexpr auto enumeration<Mark> = enum_values<Mark>("Mark", "plain", "o\"d\\d\x01");
// The tag key, the content key and both alternative names contain a character to escape. The names
// follow the order of the variant: the first stands for monostate, the second for Mark.
template <> inline constexpr auto enumeration<Tagged> =
    adjacently_tagged("Tagged", "t\"ag", "con\ttent", &Tagged::value, "no\"ne", "ma\\rk");
template <> inline constexpr auto record<Marked> = record_def<Marked>(
    "Marked", field("the \"mark\"\n", &Marked::mark), field("tagged", &Marked::tagged));
template <> inline constexpr auto record<Port> = record_def<Port>(
    "Port", field("number", &Port::number), field("proto", &Port::proto).skip_if_empty());
template <> inline constexpr auto record<Listing> = record_def<Listing>(
    "Listing", field("zeta", &Listing::zeta), field("absentKept", &Listing::absent_kept),
    field("absentSkipped", &Listing::absent_skipped).skip_if_empty(), field("Created", &Listing::created),
    field("ratio", &Listing::ratio), field("alpha", &Listing::alpha), field("ports", &Listing::ports),
    field("labels", &Listing::labels), field("raw", &Listing::raw), field("level", &Listing::level),
    field("any", &Listing::any));
template <> inline constexpr auto record<Base> = record_def<Base>("Base", field("project", &Base::project));
// The flattened field makes to_value_text take its tree fallback for this record.
template <> inline constexpr auto record<Flat> = record_def<Flat>(
    "Flat", field("base", &Flat::base).flatten(), field("detach", &Flat::detach));
template <>
inline constexpr auto record<Voiced> = record_def<Voiced>("Voiced", field("word", &Voiced::word).with<loud_codec>());
template <> inline constexpr auto enumeration<Said> =
    adjacently_tagged("Said", "kind", "content", &Said::value, "silent", "voiced");
// said is flattened, so its kind and content stand directly among the members of Speech, while
// again holds the same type as a nested object.
template <> inline constexpr auto record<Speech> = record_def<Speech>(
    "Speech", field("said", &Speech::said).flatten(), field("again", &Speech::again), field("quiet", &Speech::quiet));
template <> inline constexpr auto enumeration<Told> =
    internally_tagged("Told", "kind", &Told::value, "nothing", "voiced", "port");
template <> inline constexpr auto record<Reported> = record_def<Reported>(
    "Reported", field("told", &Reported::told), field("report", &Reported::report), field("more", &Reported::more));
template <> inline constexpr auto enumeration<DeclaredShape> =
    adjacently_tagged("Shape", "type", "payload", &DeclaredShape::value, "none", "port", "name");
template <> inline constexpr auto record<DeclaredFrame> = record_def<DeclaredFrame>(
    "Framed", field("seq", &DeclaredFrame::seq), field("base", &DeclaredFrame::base).flatten(),
    field("shape", &DeclaredFrame::shape).flatten(), field("listing", &DeclaredFrame::listing),
    field("maybe", &DeclaredFrame::maybe).skip_if_empty());

namespace {

// The raw member has its keys out of order and spaces between tokens, so a test can tell copied
// text from rewritten text. labels and any are given out of order too, but their maps sort them.
Listing sample() {
  Listing l;
  l.zeta = "quote \" and \n line";
  l.created = -1700000000;
  l.ratio = 0.25;
  l.alpha = true;
  l.ports = {{80, "tcp"}, {53, std::nullopt}};
  l.labels = {{"b", "2"}, {"a", "1"}};
  l.raw = RawJson{R"({"z": 1, "a": [true, null]})"};
  l.level = Grade::high;
  l.any = {{"y", 1}, {"x", "s"}};
  return l;
}

TEST(ValueText, WritesTheValueTreeTextWithRawMembersAsTheyCame) {
  const Listing l = sample();
  EXPECT_EQ(to_value_text(l),
            R"({"Created":-1700000000,"absentKept":null,"alpha":true,"any":{"x":"s","y":1},)"
            R"("labels":{"a":"1","b":"2"},"level":"high","ports":[{"number":80,"proto":"tcp"},{"number":53}],)"
            R"("ratio":0.25,"raw":{"z": 1, "a": [true, null]},"zeta":"quote \" and \n line"})");
  // Apart from the raw member's own order and spacing, the same text as the tree.
  EXPECT_EQ(parse(to_value_text(l)), to_value(l));
}

TEST(ValueText, AgreesWithTheTreeWhereItFallsBackOrHoldsEdgeValues) {
  Flat flat{{"web"}, true};
  EXPECT_EQ(to_value_text(flat), write(to_value(flat)));

  Listing l = sample();
  // With raw gone, no text is copied as it came, so this listing can be compared byte for byte.
  // The infinity set below comes out as null on both sides.
  l.raw.reset();
  l.ratio = std::numeric_limits<double>::infinity();
  l.created = std::numeric_limits<std::int64_t>::min();
  l.ports.clear();
  l.labels.clear();
  EXPECT_EQ(to_value_text(l), write(to_value(l)));

  // sample() still has its raw text, whose spacing differs from the tree's, so both sides are
  // parsed before they are compared.
  const std::vector<Listing> many{sample(), l};
  EXPECT_EQ(parse(to_value_text(many)), parse(write(to_value(many))));
}

// The declared text is to_text's, byte for byte: declaration order,
// flattened members in place, raw members compacted.
TEST(DeclaredText, IsTheRecordText) {
  Listing edge = sample();
  // NaN has no JSON number and is written as null. Setting absent_skipped below covers the field
  // that sample() leaves out.
  edge.ratio = std::numeric_limits<double>::quiet_NaN();
  edge.created = std::numeric_limits<std::int64_t>::min();
  edge.absent_skipped = "here";
  edge.ports.clear();
  edge.raw.reset();
  struct DeclaredCase {
    const char* name;
    DeclaredFrame value;
  } cases[] = {
      {"unit variant, no option", {0, {"web"}, {}, sample(), std::nullopt}},
      {"record variant", {7, {""}, {Port{443, "tcp"}}, edge, DeclaredShape{std::string("x")}}},
      {"text variant", {std::numeric_limits<std::uint64_t>::max(), {"p"}, {std::string("a\"b\x01")}, Listing{}, DeclaredShape{}}},
  };
  for (const auto& c : cases) {
    // The text already there must survive, since the function appends; the expected string
    // therefore begins with the same word.
    std::string text = "before ";
    append_declared_text(text, c.value);
    EXPECT_EQ(text, "before " + to_text(c.value)) << c.name;
  }
  std::string framed;
  // base and shape are flattened, so project, type and payload follow seq without a key of their
  // own. The check stops at the opening brace of listing.
  append_declared_text(framed, DeclaredFrame{1, {"web"}, {Port{8, std::nullopt}}, Listing{}, std::nullopt});
  EXPECT_TRUE(framed.starts_with(R"({"seq":1,"project":"web","type":"port","payload":{"number":8},"listing":{)")) << framed;
  // Records, tagged enumerations (flattened, optional) and options are
  // written without a tree.
  const Speech speech{{Voiced{"a\tb"}}, Said{Voiced{"c"}}, Voiced{"d"}};
  std::string spoken;
  append_declared_text(spoken, speech);
  // This has to come before to_text, which goes through the tree and raises the counter once for
  // each of the three words, giving the 3 expected below.
  EXPECT_EQ(loud_tree_writes, 0);
  EXPECT_EQ(spoken, to_text(speech));
  EXPECT_EQ(loud_tree_writes, 3) << "the tree writes each text";
  EXPECT_EQ(spoken, R"({"kind":"voiced","content":{"word":"a\tb"},"again":{"kind":"voiced","content":{"word":"c"}},)"
                    R"("quiet":{"word":"d"}})");
  // Sequences too: a batch of log lines is one frame.
  std::string listed;
  append_declared_text(listed, std::vector<Speech>{speech, speech});
  append_declared_text(listed, std::vector<Speech>{});
  // Still 3: neither the list of two speeches nor the empty one wrote a word through the tree. The
  // empty list accounts for the [] at the end of the expected text.
  EXPECT_EQ(loud_tree_writes, 3);
  EXPECT_EQ(listed, "[" + spoken + "," + spoken + "][]");
  std::string many;
  append_declared_text(many, std::vector<Listing>{sample(), edge});
  EXPECT_EQ(many, to_text(std::vector<Listing>{sample(), edge}));
}

// Names, tags and values that need escapes are written as the tree writes them.
TEST(DeclaredText, EscapesNamesAndValuesAsTheTreeDoes) {
  const Marked cases[] = {{}, {Mark::odd, Tagged{Mark::odd}}, {Mark::plain, Tagged{Mark::plain}}};
  for (const Marked& c : cases) {
    std::string text;
    append_declared_text(text, c);
    EXPECT_EQ(text, to_text(c));
  }
  std::string text;
  append_declared_text(text, cases[1]);
  EXPECT_EQ(text, R"({"the \"mark\"\n":"o\"d\\d\u0001","tagged":{"t\"ag":"ma\\rk","con\ttent":"o\"d\\d\u0001"}})");
}

// Internally tagged enumerations and texts kept sorted are written
// without a tree too, as to_text writes them.
TEST(DeclaredText, WritesInternallyTaggedAndSortedTextMembers) {
  // The first report names b before a and spells é as an escape. The sorted text puts a first,
  // writes the letter itself and gives -0 as -0.0, as the literal at the end shows.
  const Reported cases[] = {
      {Told{Voiced{"w"}}, sorted_json_text(parse(R"({"b":[1.0,-0],"a":"\u00e9"})")), {}},
      {Told{Port{8, "udp"}}, sorted_json_text(parse("null")), {Told{}, Told{Voiced{"x"}}, Told{Port{1, std::nullopt}}}},
      {Told{}, sorted_json_text(parse("[]"))},
      {std::nullopt, sorted_json_text(parse("{}"))},
  };
  for (const Reported& c : cases) {
    // The to_text call of the previous round went through the tree, so the count has to start
    // again from zero.
    loud_tree_writes = 0;
    std::string text;
    append_declared_text(text, c);
    EXPECT_EQ(loud_tree_writes, 0);
    EXPECT_EQ(text, to_text(c));
    EXPECT_EQ(read_text<Reported>(text).report, c.report);
  }
  std::string text;
  append_declared_text(text, cases[0]);
  EXPECT_EQ(text, R"({"told":{"kind":"voiced","word":"w"},"report":{"a":"é","b":[1.0,-0.0]},"more":[]})");
}

// A list kept as its elements' text is written, read and compared as the
// vector of those elements is.
TEST(DeclaredText, WrittenListsAreTheTextOfTheirVector) {
  const std::vector<std::vector<Port>> cases = {
      {},
      {Port{8, std::nullopt}},
      {Port{1, "a\"b\x01\u00e9"}, Port{65535, ""}, Port{0, "tcp"}},
  };
  for (const auto& ports : cases) {
    WrittenList<Port> list;
    for (const Port& p : ports) list.push_back(p);
    EXPECT_EQ(list.size(), ports.size());
    std::string text = "before ";
    append_declared_text(text, list);
    EXPECT_EQ(text, "before " + to_text(ports));
    EXPECT_EQ(to_text(list), to_text(ports));
    // substr(7) cuts off the seven characters of "before " and leaves the list alone, which is
    // read once straight from text and once through a tree.
    EXPECT_EQ(read_text<WrittenList<Port>>(text.substr(7)), list);
    EXPECT_EQ(read_value<WrittenList<Port>>(parse(text.substr(7))), list);
  }
}

TEST(DeclaredText, WrittenListsJoinedAreOneList) {
  const std::vector<Port> ports = {Port{1, "a"}, Port{2, std::nullopt}, Port{3, "c"}, Port{4, ""}};
  WrittenList<Port> whole;
  for (const Port& p : ports) whole.push_back(p);
  // Split at every place, with empty lists before, between and after.
  for (std::size_t split = 0; split <= ports.size(); ++split) {
    WrittenList<Port> joined;
    joined.append(WrittenList<Port>());
    WrittenList<Port> first;
    WrittenList<Port> second;
    // With split 0 every port goes to second, with split 4 every port goes to first, so each side
    // is also tried empty. With split 1, first gets port 1 and second gets ports 2 to 4.
    for (std::size_t i = 0; i < ports.size(); ++i) (i < split ? first : second).push_back(ports[i]);
    joined.append(std::move(first));
    joined.append(WrittenList<Port>());
    joined.append(std::move(second));
    // A list joined from others still takes elements of its own.
    joined.push_back(Port{5, "e"});
    WrittenList<Port> expected = whole;
    expected.push_back(Port{5, "e"});
    EXPECT_EQ(joined, expected) << "split at " << split;
    EXPECT_EQ(joined.size(), ports.size() + 1);
    EXPECT_EQ(to_text(joined), to_text(expected));
    EXPECT_GE(joined.text_size(), joined.elements_text().size());
  }
}

TEST(ValueOrText, GivesTextAndValueWhicheverItHolds) {
  const ValueOrText tree(nlohmann::json{{"b", 1}, {"a", nullptr}});
  // The same members as the tree, but with b first. The tree sorts its keys, the held text comes
  // back as given, and parsing it makes the two values equal.
  const ValueOrText text = ValueOrText::written(R"({"b":1,"a":null})");
  EXPECT_FALSE(tree.is_text());
  EXPECT_TRUE(text.is_text());
  EXPECT_EQ(tree.text(), R"({"a":null,"b":1})");
  EXPECT_EQ(text.text(), R"({"b":1,"a":null})");
  EXPECT_EQ(text.value(), tree.value());
  // The constructor's default is nullptr, so an object made without arguments holds a null tree,
  // not an empty text.
  EXPECT_EQ(ValueOrText().text(), "null");
}

}  // namespace
}  // namespace tidewharf::json
