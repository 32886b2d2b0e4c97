#pragma once

// `trivy`: the managed vulnerability scanner.

#include <optional>
#include <string>
#include <variant>

#include "cli/grammar/record.hpp"

namespace tidewharf::cli::grammar {

namespace trivy {
struct Status {
  bool json = false;
  bool pretty = false;
  bool operator==(const Status&) const = default;
};
struct Install {
  std::optional<std::string> version;
  bool json = false;
  bool operator==(const Install&) const = default;
};
struct Update {
  bool json = false;
  bool operator==(const Update&) const = default;
};
struct Remove {
  bool json = false;
  bool operator==(const Remove&) const = default;
};
struct Dir {
  bool json = false;
  bool operator==(const Dir&) const = default;
};
struct Scan {
  std::string image;
  std::optional<std::string> db_repository;
  bool json = false;
  bool pretty = false;
  bool operator==(const Scan&) const = default;
};
}  // namespace trivy

struct TrivyCommand {
  using Status = trivy::Status;
  using Install = trivy::Install;
  using Update = trivy::Update;
  using Remove = trivy::Remove;
  using Dir = trivy::Dir;
  using Scan = trivy::Scan;
  std::variant<Status, Install, Update, Remove, Dir, Scan> value;
};
template <class V>
void describe(V& v, const TrivyCommand::Status*) {
  v.option("json", &TrivyCommand::Status::json);
  v.option("pretty", &TrivyCommand::Status::pretty);
}
template <class V>
void describe(V& v, const TrivyCommand::Install*) {
  v.option("version", &TrivyCommand::Install::version);
  v.option("json", &TrivyCommand::Install::json);
}
template <class V>
void describe(V& v, const TrivyCommand::Update*) {
  v.option("json", &TrivyCommand::Update::json);
}
template <class V>
void describe(V& v, const TrivyCommand::Remove*) {
  v.option("json", &TrivyCommand::Remove::json);
}
template <class V>
void describe(V& v, const TrivyCommand::Dir*) {
  v.option("json", &TrivyCommand::Dir::json);
}
template <class V>
void describe(V& v, const TrivyCommand::Scan*) {
  v.positional("image", &TrivyCommand::Scan::image);
  v.option("db_repository", &TrivyCommand::Scan::db_repository);
  v.option("json", &TrivyCommand::Scan::json);
  v.option("pretty", &TrivyCommand::Scan::pretty);
}
template <class V>
void describe_choice(V& v, const TrivyCommand*) {
  using T = TrivyCommand;
  v.template sub<T::Status>("status", "Show installation status of the managed trivy binary");
  v.template sub<T::Install>("install", "Install trivy (streams progress as NDJSON or human lines)");
  v.template sub<T::Update>("update", "Reinstall the latest trivy release (streams progress)");
  v.template sub<T::Remove>("remove", "Remove the managed trivy binary. Requires the global `--yes` flag");
  v.template sub<T::Dir>("dir", "Print the install directory used for the managed trivy binary");
  v.template sub<T::Scan>("scan", "Run a vulnerability scan against an image (streams progress + result)");
}

}  // namespace tidewharf::cli::grammar
