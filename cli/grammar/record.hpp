#pragma once

// The machinery that turns a record's field table into parser declarations
// and reads the record back from a parse result. Each record is described
// once, by a function template found by argument-dependent lookup:
//
//   template <class V> void describe(V& v, const ContainerStopCommand*) {
//     v.positional("name", &ContainerStopCommand::name);
//     v.option("timeout", &ContainerStopCommand::timeout);
//   }
//
// and each choice of subcommands by
//
//   template <class V> void describe_choice(V& v, const HostCommands*) {
//     v.template sub<HostCommands::Current>("current");
//     v.template sub<HostCommands::Use>("use");
//   }
//
// The member's type decides the argument's form: bool is a flag, T is a
// required value (unless it has a default), std::optional<T> an optional
// one, std::vector<T> a repeatable one; T is text, an integer of its width or
// an enumeration with `ChoiceNames`.

#include <array>
#include <cctype>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "cli/grammar/matches.hpp"
#include "cli/grammar/command_def.hpp"

namespace tidewharf::cli::grammar {

// The names of an enumeration's values, in the order of its members.
template <class E>
struct ChoiceNames;

struct Attr {
  std::string_view long_name;  // empty: the id with "_" written as "-"
  char short_name = 0;
  std::optional<std::string_view> default_value;
  std::vector<std::string_view> conflicts;
  std::vector<std::string_view> requires_;
  bool global = false;
};

namespace detail {

template <class T, ValueKind K>
struct ScalarOf {
  static constexpr ValueKind kind = K;
  using Stored = T;
};
template <class T>
struct Scalar;
template <>
struct Scalar<std::string> : ScalarOf<std::string, ValueKind::Text> {};
template <>
struct Scalar<std::uint16_t> : ScalarOf<std::uint16_t, ValueKind::U16> {};
template <>
struct Scalar<std::uint32_t> : ScalarOf<std::uint32_t, ValueKind::U32> {};
template <>
struct Scalar<std::uint64_t> : ScalarOf<std::uint64_t, ValueKind::U64> {};
template <>
struct Scalar<std::int64_t> : ScalarOf<std::int64_t, ValueKind::I64> {};
template <class E>
  requires std::is_enum_v<E>
struct Scalar<E> {
  static constexpr ValueKind kind = ValueKind::Choice;
  using Stored = std::string;
};

template <class M>
struct Shape {
  using Elem = M;
  static constexpr bool optional = false, list = false;
};
template <class T>
struct Shape<std::optional<T>> {
  using Elem = T;
  static constexpr bool optional = true, list = false;
};
template <class T>
struct Shape<std::vector<T>> {
  using Elem = T;
  static constexpr bool optional = false, list = true;
};

template <class E>
E from_stored(const typename Scalar<E>::Stored& v) {
  if constexpr (std::is_enum_v<E>) {
    const auto& names = ChoiceNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i)
      if (names[i] == v) return static_cast<E>(i);
    return static_cast<E>(0);  // the parser admits only declared names
  } else {
    return v;
  }
}

std::string default_long_name(std::string_view id);
std::string upper(std::string_view id);

}  // namespace detail

// Declares a record's fields as arguments of a command.
class ArgsBuilder {
 public:
  explicit ArgsBuilder(CommandDef& cmd) : cmd_(cmd) {}

  template <class C, class M>
  void positional(std::string_view id, M C::*, Attr attr = {}) {
    add<M>(id, false, std::move(attr));
  }
  template <class C, class M>
  void option(std::string_view id, M C::*, Attr attr = {}) {
    add<M>(id, true, std::move(attr));
  }
  template <class C, class R>
  void embed(R C::*) {
    describe(*this, static_cast<const R*>(nullptr));
  }
  template <class C, class Choice>
  void subcommands(Choice C::*);

 private:
  template <class M>
  void add(std::string_view id, bool is_option, Attr attr) {
    ArgDef a;
    a.id = std::string(id);
    a.value_name = detail::upper(id);
    a.global = attr.global;
    if (is_option) {
      a.long_name = attr.long_name.empty() ? detail::default_long_name(id) : std::string(attr.long_name);
      a.short_name = attr.short_name;
    }
    if (attr.default_value) a.default_value = std::string(*attr.default_value);
    for (auto c : attr.conflicts) a.conflicts.emplace_back(c);
    for (auto r : attr.requires_) a.requires_.emplace_back(r);
    if constexpr (std::is_same_v<M, bool>) {
      a.kind = ValueKind::Flag;
    } else {
      using S = detail::Shape<M>;
      using E = typename S::Elem;
      a.kind = detail::Scalar<E>::kind;
      a.repeats = S::list;
      a.required = !S::optional && !S::list && !a.default_value;
      if constexpr (std::is_enum_v<E>)
        for (auto n : ChoiceNames<E>::names) a.choices.emplace_back(n);
    }
    cmd_.add(std::move(a));
  }

  CommandDef& cmd_;
};

// Attaches a choice's alternatives as subcommands of a command.
class ChoiceBuilder {
 public:
  explicit ChoiceBuilder(CommandDef& cmd) : cmd_(cmd) {
    cmd_.subcommand_required = true;
    cmd_.help_when_bare = true;
  }

  template <class Alt>
  void sub(std::string_view name, std::string_view about = {}, std::vector<std::string_view> hidden_aliases = {});

 private:
  CommandDef& cmd_;
};

template <class T>
concept HasFields = requires(ArgsBuilder& b, const T* p) { describe(b, p); };
template <class T>
concept IsChoice = requires(ChoiceBuilder& b, const T* p) { describe_choice(b, p); };

// Fills a command with what a type declares: a choice's subcommands, a
// record's arguments, or nothing.
template <class T>
void build_content(CommandDef& cmd) {
  if constexpr (IsChoice<T>) {
    ChoiceBuilder b(cmd);
    describe_choice(b, static_cast<const T*>(nullptr));
  } else if constexpr (HasFields<T>) {
    ArgsBuilder b(cmd);
    describe(b, static_cast<const T*>(nullptr));
  }
}

template <class C, class Choice>
void ArgsBuilder::subcommands(Choice C::*) {
  build_content<Choice>(cmd_);
}

template <class Alt>
void ChoiceBuilder::sub(std::string_view name, std::string_view about, std::vector<std::string_view> hidden_aliases) {
  CommandDef sub;
  sub.name = std::string(name);
  sub.about = std::string(about);
  for (auto a : hidden_aliases) sub.hidden_aliases.emplace_back(a);
  build_content<Alt>(sub);
  cmd_.add_subcommand(std::move(sub));
}

template <class T>
std::optional<ConversionError> read_content(const Matches& m, T& out);

// Reads a record's fields back from the parse result of its command, in
// field order; the first missing required value ends the reading.
template <class Obj>
class ArgsReader {
 public:
  ArgsReader(const Matches& m, Obj& obj) : m_(m), obj_(obj) {}

  template <class C, class M>
  void positional(std::string_view id, M C::*member, const Attr& = {}) {
    field(std::string(id), obj_.*member);
  }
  template <class C, class M>
  void option(std::string_view id, M C::*member, const Attr& = {}) {
    field(std::string(id), obj_.*member);
  }
  template <class C, class R>
  void embed(R C::*member) {
    if (error) return;
    ArgsReader<R> inner(m_, obj_.*member);
    describe(inner, &(obj_.*member));
    error = inner.error;
  }
  template <class C, class Choice>
  void subcommands(Choice C::*member) {
    if (!error) error = read_content(m_, obj_.*member);
  }

  std::optional<ConversionError> error;

 private:
  template <class M>
  void field(const std::string& id, M& out) {
    if (error) return;
    if constexpr (std::is_same_v<M, bool>) {
      auto v = m_.one<bool>(id);
      if (!v) error = missing_argument(id);
      else out = *v;
    } else {
      using S = detail::Shape<M>;
      using E = typename S::Elem;
      using Stored = typename detail::Scalar<E>::Stored;
      if constexpr (S::list) {
        out.clear();
        for (const auto& v : m_.all<Stored>(id)) out.push_back(detail::from_stored<E>(v));
      } else {
        auto v = m_.one<Stored>(id);
        if constexpr (S::optional) {
          if (v) out = detail::from_stored<E>(*v);
          else out.reset();
        } else {
          if (!v) error = missing_argument(id);
          else out = detail::from_stored<E>(*v);
        }
      }
    }
  }

  const Matches& m_;
  Obj& obj_;
};

// Picks the alternative named by the chosen subcommand and reads it.
template <class Obj>
class ChoiceReader {
 public:
  ChoiceReader(const Matches& m, Obj& obj) : m_(m), obj_(obj) {}

  template <class Alt>
  void sub(std::string_view name, std::string_view = {}, std::vector<std::string_view> = {}) {
    if (done_ || !m_.subcommand || m_.subcommand_name != name) return;
    done_ = true;
    Alt alt{};
    error = read_content(*m_.subcommand, alt);
    if (!error) obj_.value = std::move(alt);
  }

  // After every alternative has been offered.
  void finish() {
    if (done_) return;
    if (!m_.subcommand) error = missing_subcommand();
    else error = invalid_subcommand(m_.subcommand_name);
  }

  std::optional<ConversionError> error;

 private:
  const Matches& m_;
  Obj& obj_;
  bool done_ = false;
};

template <class T>
std::optional<ConversionError> read_content(const Matches& m, T& out) {
  if constexpr (IsChoice<T>) {
    ChoiceReader<T> r(m, out);
    describe_choice(r, &out);
    r.finish();
    return r.error;
  } else if constexpr (HasFields<T>) {
    ArgsReader<T> r(m, out);
    describe(r, &out);
    return r.error;
  } else {
    return std::nullopt;
  }
}

}  // namespace tidewharf::cli::grammar
