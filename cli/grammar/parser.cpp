#include "cli/grammar/parser.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>

#include "platform/utf8.hpp"
#include "cli/grammar/help.hpp"
#include "platform/decimal_integer.hpp"

namespace tidewharf::cli::grammar {
namespace {

// Raised inside the parser; becomes the outcome at the parse boundary.
struct Stop {
  ParseOutcome outcome;
};

bool looks_negative_number(const std::string& w) {
  return w.size() > 1 && w[0] == '-' && w[1] >= '0' && w[1] <= '9';
}

// Converts one word under an argument's kind; the empty text on success.
std::string convert(const ArgDef& arg, const std::string& raw, Value& out) {
  std::uint64_t u = 0;
  std::int64_t s = 0;
  std::string err;
  switch (arg.kind) {
    case ValueKind::Flag: out = true; return {};
    case ValueKind::Text: out = raw; return {};
    case ValueKind::Choice:
      if (std::find(arg.choices.begin(), arg.choices.end(), raw) == arg.choices.end()) return "choice";
      out = raw;
      return {};
    case ValueKind::U16:
      err = platform::parse_unsigned(raw, std::numeric_limits<std::uint16_t>::max(), u);
      out = static_cast<std::uint16_t>(u);
      return err;
    case ValueKind::U32:
      err = platform::parse_unsigned(raw, std::numeric_limits<std::uint32_t>::max(), u);
      out = static_cast<std::uint32_t>(u);
      return err;
    case ValueKind::U64:
      err = platform::parse_unsigned(raw, std::numeric_limits<std::uint64_t>::max(), u);
      out = u;
      return err;
    case ValueKind::I64:
      err = platform::parse_signed(raw, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), s);
      out = s;
      return err;
  }
  return {};
}

struct Level {
  const CommandDef* cmd;
  Matches* matches;
  std::size_t next_positional = 0;
  std::map<std::string, std::size_t> first_given;  // id -> order of first occurrence
};

class Parser {
 public:
  Parser(const CommandDef& root, const std::vector<std::string>& words) : words_(words) {
    levels_.push_back({&root, &result_.matches});
  }

  ParseOutcome run() {
    for (const auto& w : words_)
      if (!platform::valid_utf8(w)) fail("invalid UTF-8 was detected in one or more arguments");
    if (words_.empty() && cur().help_when_bare) bare_help();
    while (pos_ < words_.size()) step();
    finish();
    result_.kind = ParseOutcome::Kind::Matched;
    return std::move(result_);
  }

 private:
  const CommandDef& cur() const { return *levels_.back().cmd; }

  CommandPath path(std::size_t depth) const {
    CommandPath p;
    for (std::size_t i = 0; i < depth; ++i) p.push_back(levels_[i].cmd);
    return p;
  }
  CommandPath path() const { return path(levels_.size()); }

  [[noreturn]] void fail(const std::string& message) const {
    throw Stop{{ParseOutcome::Kind::Error, render_error(path(), message), true, 2, {}}};
  }
  [[noreturn]] void help(const CommandPath& p) const {
    throw Stop{{ParseOutcome::Kind::Help, render_help(p), false, 0, {}}};
  }
  [[noreturn]] void bare_help() const {
    throw Stop{{ParseOutcome::Kind::Help, render_help(path()), true, 2, {}}};
  }

  void step() {
    const std::string& w = words_[pos_++];
    if (!options_ended_ && w == "--") {
      options_ended_ = true;
    } else if (!options_ended_ && w.size() > 2 && w.compare(0, 2, "--") == 0) {
      long_option(w);
    } else if (!options_ended_ && w.size() > 1 && w[0] == '-') {
      short_options(w);
    } else {
      positional(w);
    }
  }

  // Finds an option on the current command, then among the global options
  // of the commands above it; returns the level it belongs to.
  template <class Pred>
  std::pair<std::size_t, const ArgDef*> find_option(Pred pred) const {
    const std::size_t top = levels_.size() - 1;
    for (const auto& a : cur().args)
      if (!a.positional() && pred(a)) return {top, &a};
    for (std::size_t i = top; i-- > 0;)
      for (const auto& a : levels_[i].cmd->args)
        if (a.global && pred(a)) return {i, &a};
    return {0, nullptr};
  }

  void long_option(const std::string& w) {
    const auto eq = w.find('=');
    const std::string name = w.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    auto [level, arg] = find_option([&](const ArgDef& a) { return a.long_name && *a.long_name == name; });
    if (!arg) {
      if (name == "help" && eq == std::string::npos) help(path());
      if (name == "version" && eq == std::string::npos && levels_.size() == 1 && cur().version) version();
      // Only the option name is shown: the value of a mistyped option may
      // be a secret (a registry credential, a token).
      fail("unexpected argument '--" + name + "' found");
    }
    if (!arg->takes_value()) {
      if (eq != std::string::npos)
        fail("unexpected value '" + w.substr(eq + 1) + "' for '--" + name + "' found; no more were expected");
      record(level, *arg, "");
      return;
    }
    if (eq != std::string::npos) {
      record(level, *arg, w.substr(eq + 1));
      return;
    }
    record(level, *arg, take_value(*arg));
  }

  // The word after an option is its value unless it is another option.
  std::string take_value(const ArgDef& arg) {
    if (pos_ < words_.size()) {
      const auto& next = words_[pos_];
      if (next.empty() || next[0] != '-' || next == "-" || looks_negative_number(next)) return words_[pos_++];
    }
    fail("a value is required for '" + display_name(arg) + "' but none was supplied");
  }

  void short_options(const std::string& w) {
    for (std::size_t i = 1; i < w.size(); ++i) {
      const char c = w[i];
      auto [level, arg] = find_option([&](const ArgDef& a) { return a.short_name == c; });
      if (!arg) {
        if (c == 'h') help(path());
        if (c == 'V' && levels_.size() == 1 && cur().version) version();
        fail(std::string("unexpected argument '-") + c + "' found");
      }
      if (!arg->takes_value()) {
        record(level, *arg, "");
        continue;
      }
      if (i + 1 < w.size()) {
        const auto rest = w.substr(i + 1);
        record(level, *arg, rest[0] == '=' ? rest.substr(1) : rest);
      } else {
        record(level, *arg, take_value(*arg));
      }
      return;
    }
  }

  [[noreturn]] void version() const {
    const auto& root = *levels_.front().cmd;
    throw Stop{{ParseOutcome::Kind::Version, root.name + " " + *root.version + "\n", false, 0, {}}};
  }

  void positional(const std::string& w) {
    auto& lv = levels_.back();
    const auto& cmd = *lv.cmd;
    if (!cmd.subcommands.empty() && !options_ended_) {
      if (const auto* sub = cmd.find_subcommand(w)) {
        enter(*sub);
        return;
      }
      if (w == "help") help_subcommand();
      fail("unrecognized subcommand '" + w + "'");
    }
    std::size_t seen = 0;
    for (const auto& a : cmd.args) {
      if (!a.positional()) continue;
      if (seen++ == lv.next_positional) {
        ++lv.next_positional;
        record(levels_.size() - 1, a, w);
        return;
      }
    }
    fail("unexpected argument '" + w + "' found");
  }

  void enter(const CommandDef& sub) {
    auto& parent = *levels_.back().matches;
    parent.subcommand_name = sub.name;
    parent.subcommand = std::make_unique<Matches>();
    levels_.push_back({&sub, parent.subcommand.get()});
    if (pos_ == words_.size() && sub.help_when_bare) bare_help();
  }

  // "help [COMMAND]...": the help of the named command below this one.
  void help_subcommand() {
    CommandPath p = path();
    while (pos_ < words_.size()) {
      const auto& w = words_[pos_++];
      if (w.size() > 1 && w[0] == '-') continue;  // "help --pretty system" still means "help system"
      const auto* sub = p.back()->find_subcommand(w);
      if (!sub) fail("unrecognized subcommand '" + w + "'");
      p.push_back(sub);
    }
    help(p);
  }

  void record(std::size_t level, const ArgDef& arg, const std::string& raw) {
    auto& lv = levels_[level];
    auto& m = lv.matches->args[arg.id];
    if (!m.values.empty() && !arg.repeats)
      fail("the argument '" + display_name(arg) + "' cannot be used multiple times");
    Value v;
    if (auto err = convert(arg, raw, v); !err.empty()) {
      std::string msg = "invalid value '" + raw + "' for '" + display_name(arg) + "'";
      if (arg.kind == ValueKind::Choice) {
        msg += "\n  [possible values: ";
        for (std::size_t i = 0; i < arg.choices.size(); ++i) msg += (i ? ", " : "") + arg.choices[i];
        msg += "]";
      } else {
        msg += ": " + err;
      }
      fail(msg);
    }
    m.kind = arg.kind;
    m.values.push_back(std::move(v));
    lv.first_given.emplace(arg.id, order_++);
  }

  void finish() {
    const auto& cmd = cur();
    if (!cmd.subcommands.empty() && cmd.subcommand_required && levels_.back().matches->subcommand_name.empty()) {
      std::string list;
      for (const auto& s : cmd.subcommands) list += s.name + ", ";
      fail("'" + render_usage_name() + "' requires a subcommand but one was not provided\n  [subcommands: " + list +
           "help]");
    }
    merge_globals();
    for (std::size_t i = 0; i < levels_.size(); ++i) validate(i);
    for (auto& lv : levels_) fill(lv);
  }

  std::string render_usage_name() const {
    std::string out;
    for (const auto& lv : levels_) out += (out.empty() ? "" : " ") + lv.cmd->name;
    return out;
  }

  // A value of a global option given anywhere on the path is seen by every
  // command of the path that declares the same id.
  void merge_globals() {
    for (std::size_t g = 0; g < levels_.size(); ++g) {
      for (const auto& garg : levels_[g].cmd->args) {
        if (!garg.global) continue;
        std::vector<std::size_t> holders{g};
        for (std::size_t i = g + 1; i < levels_.size(); ++i)
          if (levels_[i].cmd->find_arg(garg.id)) holders.push_back(i);
        const ArgMatch* given = nullptr;
        std::size_t order = 0;
        for (auto i : holders) {
          auto it = levels_[i].matches->args.find(garg.id);
          if (it == levels_[i].matches->args.end() || it->second.values.empty()) continue;
          if (given && !garg.repeats) {
            levels_.resize(std::max(i, g) + 1);
            fail("the argument '" + display_name(garg) + "' cannot be used multiple times");
          }
          given = &it->second;
          order = levels_[i].first_given[garg.id];
        }
        if (!given) continue;
        const ArgMatch copy = *given;
        for (auto i : holders) {
          levels_[i].matches->args[garg.id] = copy;
          levels_[i].first_given.emplace(garg.id, order);
        }
      }
    }
  }

  void validate(std::size_t index) {
    auto& lv = levels_[index];
    const auto& cmd = *lv.cmd;
    auto given = [&](const std::string& id) { return lv.first_given.count(id) > 0; };
    // Conflicts, named in the order the two were written.
    for (const auto& a : cmd.args) {
      if (!given(a.id)) continue;
      for (const auto& other_id : a.conflicts) {
        const auto* other = cmd.find_arg(other_id);
        if (!other || !given(other_id)) continue;
        const bool a_first = lv.first_given[a.id] < lv.first_given[other_id];
        const auto& first = a_first ? a : *other;
        const auto& second = a_first ? *other : a;
        levels_.resize(index + 1);
        fail("the argument '" + display_name(first) + "' cannot be used with '" + display_name(second) + "'");
      }
    }
    std::vector<const ArgDef*> missing;
    for (const auto& a : cmd.args) {
      if (!given(a.id)) continue;
      for (const auto& need : a.requires_) {
        const auto* other = cmd.find_arg(need);
        if (other && !given(need) && std::find(missing.begin(), missing.end(), other) == missing.end())
          missing.push_back(other);
      }
    }
    for (const auto& a : cmd.args)
      if (a.required && !given(a.id) && std::find(missing.begin(), missing.end(), &a) == missing.end())
        missing.push_back(&a);
    if (!missing.empty()) {
      // Options first, then positionals, as the usage line shows them.
      std::stable_partition(missing.begin(), missing.end(), [](const ArgDef* a) { return !a->positional(); });
      std::string msg = "the following required arguments were not provided:";
      for (const auto* a : missing) msg += "\n  " + display_name(*a);
      levels_.resize(index + 1);
      fail(msg);
    }
  }

  void fill(Level& lv) {
    for (const auto& a : lv.cmd->args) {
      auto& m = lv.matches->args[a.id];
      m.kind = a.kind;
      if (!m.values.empty()) continue;
      if (a.kind == ValueKind::Flag) {
        m.values.emplace_back(false);
      } else if (a.default_value) {
        Value v;
        convert(a, *a.default_value, v);
        m.values.push_back(std::move(v));
        m.from_default = true;
      }
    }
  }

  const std::vector<std::string>& words_;
  std::vector<Level> levels_;
  ParseOutcome result_;
  std::size_t pos_ = 0;
  std::size_t order_ = 0;
  bool options_ended_ = false;
};

}  // namespace

ParseOutcome parse_words(const CommandDef& root, const std::vector<std::string>& words) {
  try {
    return Parser(root, words).run();
  } catch (Stop& stop) {
    return std::move(stop.outcome);
  }
}

}  // namespace tidewharf::cli::grammar
