#include "cli/grammar/help.hpp"

#include <algorithm>

namespace tidewharf::cli::grammar {
namespace {

std::string full_name(const CommandPath& path) {
  std::string out;
  for (const auto* c : path) {
    if (!out.empty()) out += ' ';
    out += c->name;
  }
  return out;
}

// The options that apply on the last command of the path: its own, then the
// global ones of its ancestors that it does not declare again under their id.
std::vector<const ArgDef*> options_of(const CommandPath& path) {
  std::vector<const ArgDef*> out;
  const auto* cmd = path.back();
  for (const auto& a : cmd->args)
    if (!a.positional()) out.push_back(&a);
  for (std::size_t i = path.size() - 1; i-- > 0;)
    for (const auto& a : path[i]->args)
      if (a.global && !cmd->find_arg(a.id)) out.push_back(&a);
  return out;
}

std::string option_label(const ArgDef& a) {
  std::string out = a.short_name ? std::string("-") + a.short_name : "  ";
  if (a.long_name) out += (a.short_name ? ", --" : "  --") + *a.long_name;
  if (a.takes_value()) out += " <" + a.value_name + ">";
  return out;
}

std::string extras(const ArgDef& a) {
  std::string out;
  if (a.default_value) out += "[default: " + *a.default_value + "]";
  if (!a.choices.empty()) {
    if (!out.empty()) out += ' ';
    out += "[possible values: ";
    for (std::size_t i = 0; i < a.choices.size(); ++i) out += (i ? ", " : "") + a.choices[i];
    out += ']';
  }
  return out;
}

using Rows = std::vector<std::pair<std::string, std::string>>;

void section(std::string& out, const char* title, const Rows& rows) {
  if (rows.empty()) return;
  std::size_t width = 0;
  for (const auto& [label, _] : rows) width = std::max(width, label.size());
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& [label, text] : rows) {
    std::string line = "  " + label;
    if (!text.empty()) line += std::string(width - label.size() + 2, ' ') + text;
    out += line + "\n";
  }
}

}  // namespace

std::string display_name(const ArgDef& arg) {
  if (arg.positional()) return "<" + arg.value_name + ">";
  std::string out = arg.long_name ? "--" + *arg.long_name : std::string("-") + arg.short_name;
  if (arg.takes_value()) out += " <" + arg.value_name + ">";
  return out;
}

std::string render_usage(const CommandPath& path) {
  const auto* cmd = path.back();
  std::string out = full_name(path);
  const auto options = options_of(path);
  if (std::any_of(options.begin(), options.end(), [](const ArgDef* a) { return !a->required; }))
    out += " [OPTIONS]";
  for (const auto* a : options)
    if (a->required) out += " " + display_name(*a);
  for (const auto& a : cmd->args)
    if (a.positional()) out += a.required ? " <" + a.value_name + ">" : " [" + a.value_name + "]";
  if (!cmd->subcommands.empty()) out += cmd->subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return out;
}

std::string render_help(const CommandPath& path) {
  const auto* cmd = path.back();
  std::string out;
  if (!cmd->about.empty()) out += cmd->about + "\n\n";
  out += "Usage: " + render_usage(path) + "\n";

  Rows commands;
  for (const auto& s : cmd->subcommands) commands.emplace_back(s.name, s.about);
  if (!commands.empty()) commands.emplace_back("help", "Print this message or the help of the given subcommand(s)");
  section(out, "Commands", commands);

  Rows positionals;
  for (const auto& a : cmd->args)
    if (a.positional()) positionals.emplace_back(a.required ? "<" + a.value_name + ">" : "[" + a.value_name + "]", extras(a));
  section(out, "Arguments", positionals);

  Rows options;
  for (const auto* a : options_of(path)) options.emplace_back(option_label(*a), extras(*a));
  options.emplace_back("-h, --help", "Print help");
  if (path.size() == 1 && cmd->version) options.emplace_back("-V, --version", "Print version");
  section(out, "Options", options);
  return out;
}

std::string render_error(const CommandPath& path, const std::string& message) {
  return "error: " + message + "\n\nUsage: " + render_usage(path) + "\n\nFor more information, try '--help'.\n";
}

}  // namespace tidewharf::cli::grammar
