/*
 * Carries out a parsed trivy command, either as one JSON call whose reply is printed or as a
 * stream of frames. run_trivy_subcommand picks the route; for a stream, run_trivy_stream gives
 * each frame to a step function together with the output mode. A step first lets non_data_answer
 * deal with frames that hold no item, then throws on a failure payload, and only then prints. The
 * view and line functions just build strings, so they need neither a daemon nor a stream.
 */
#include "cli/commands/trivy.hpp"

#include <iostream>

#include "cli/cli_error.hpp"
#include "cli/client.hpp"
#include "cli/commands/helpers.hpp"
#include "cli/output/cells.hpp"
#include "cli/output/print.hpp"
#include "cli/output/table.hpp"
#include "cli/rpc_rules.hpp"
#include "json/text_reader.hpp"

namespace tidewharf::cli::commands {
namespace {

namespace g = grammar;
using Json = nlohmann::json;

// The confirm flag travels in the request body. Of the calls made here only trivy_remove sets it,
// after the user's own --yes has been checked.
Json call_trivy(const std::string& method, bool confirm) {
  return daemon_get_json_for_host("/v1/call/" + method, build_confirm_body(Json::object(), confirm), std::nullopt);
}

// Null both when the key is absent and when its value has another type, so callers treat a JSON
// null or a number under a text key as missing instead of hitting a type exception.
const Json* typed_member(const Json& item, std::string_view key, Json::value_t type) {
  const Json* value = output::member(item, key);
  return value && value->type() == type ? value : nullptr;
}

std::string text_member(const Json& item, std::string_view key) {
  const Json* value = typed_member(item, key, Json::value_t::string);
  return value ? value->get<std::string>() : std::string();
}

// Only a JSON true reads as "true". A missing key, a null or a string such as "yes" all come out
// as "false".
std::string flag_text(const Json& item, std::string_view key) {
  const Json* value = typed_member(item, key, Json::value_t::boolean);
  return value && value->get<bool>() ? "true" : "false";
}

// The first four cells are padded to 48, 10, 32 and 24 with one space between. A longer cell is
// not cut but pushes the rest of its row to the right. The version comes last and stays unpadded.
std::string report_line(std::string_view target, std::string_view severity, std::string_view id,
                        std::string_view package, std::string_view version) {
  return output::pad_cell(target, 48) + " " + output::pad_cell(severity, 10) + " " + output::pad_cell(id, 32) + " " +
         output::pad_cell(package, 24) + " " + std::string(version) + "\n";
}

// The daemon's own failure, carried in a frame of a stream that had started.
[[noreturn]] void fail_in_band(const ipc::TrivyFailure& failure) {
  throw CliError::daemon(failure.code, failure.message, failure.details, 200);
}

// What every frame kind but data asks of the command.
template <class P>
std::optional<stream::StepAnswer> non_data_answer(const stream::Envelope<P>& frame) {
  // An empty answer is a promise to the step functions that the frame has an item, which they
  // dereference without a further check. Frames with neither an error, an end nor an item, such as
  // heartbeats, are passed over.
  if (const auto* error = frame.kind.error()) throw stream::frame_error_to_cli(*error);
  if (frame.kind.type() == stream::FrameType::End) return stream::StepAnswer::Stop;
  if (!frame.kind.item()) return stream::StepAnswer::Continue;
  return std::nullopt;
}

// Takes the name from the stage's JSON form, so the text output shows the same word as the JSON
// lines.
std::string stage_name(ipc::TrivyScanStage stage) { return json::to_value(stage).get<std::string>(); }

// The streamed call, without a host and without the closing error frame.
template <class P, class Params, class Step>
void run_trivy_stream(std::string route, const Params& params, bool json_output, Step step) {
  // The callback holds copies of the mode and the step, so it does not depend on this function's
  // parameters.
  run_async_command(stream::run_stream_call<P>(std::nullopt, std::move(route), params, false, false,
                                               [json_output, step](const stream::Envelope<P>& frame) {
                                                 return step(frame, json_output);
                                               }));
}

}  // namespace

// The two flag lines are always there, while the version, latest and path lines appear only when
// the reply holds a string for them.
std::string trivy_status_view(const Json& reply) {
  std::string out = "Installed:    " + flag_text(reply, "installed") + "\n";
  if (typed_member(reply, "currentVersion", Json::value_t::string)) {
    out += "Version:      " + text_member(reply, "currentVersion") + "\n";
  }
  if (typed_member(reply, "latestVersion", Json::value_t::string)) {
    out += "Latest:       " + text_member(reply, "latestVersion") + "\n";
  }
  out += "Update avail: " + flag_text(reply, "hasUpdate") + "\n";
  if (typed_member(reply, "installPath", Json::value_t::string)) {
    out += "Install path: " + text_member(reply, "installPath") + "\n";
  }
  return out;
}

// Rows keep the order of the report: results first, then the vulnerabilities inside each. Nothing
// is sorted or merged, so a duplicate entry is shown and counted twice.
std::string trivy_report_view(const Json& report) {
  const Json* results = typed_member(report, "Results", Json::value_t::array);
  if (!results || results->empty()) return "(no scan results)\n";
  std::string out = report_line("TARGET", "SEVERITY", "ID", "PACKAGE", "VERSION");
  std::size_t rows = 0;
  for (const Json& entry : *results) {
    const Json* target = typed_member(entry, "Target", Json::value_t::string);
    const std::string target_text = target ? target->get<std::string>() : "(unknown target)";
    const Json* vulnerabilities = typed_member(entry, "Vulnerabilities", Json::value_t::array);
    // A result without a vulnerability array adds no row, and its target is not mentioned.
    if (!vulnerabilities) continue;
    for (const Json& v : *vulnerabilities) {
      out += report_line(target_text, text_member(v, "Severity"), text_member(v, "VulnerabilityID"),
                         text_member(v, "PkgName"), text_member(v, "InstalledVersion"));
      ++rows;
    }
  }
  // The headings stay even when no row follows. The count runs over all results, so two findings
  // in one target and one in another give a total of 3.
  if (rows == 0) return out + "(no vulnerabilities found)\n";
  return out + "\nTotal vulnerabilities: " + std::to_string(rows) + "\n";
}

// The cases go by the position of each alternative in the variant. Reordering the alternatives
// means renumbering them here, since the cases without data would still compile and print the
// wrong stage.
std::optional<InstallLine> trivy_install_line(const ipc::TrivyInstallProgress& progress) {
  switch (progress.value.index()) {
    case 0: return InstallLine{"resolving trivy release"};
    case 1: return InstallLine{"downloading trivy checksum"};
    case 2: {
      const auto& d = std::get<2>(progress.value);
      // The size is shown only when the total is known: 5 bytes of an unknown total give
      // "downloading trivy 5 bytes".
      if (d.total) return InstallLine{"downloading trivy " + std::to_string(d.bytes) + "/" + std::to_string(*d.total) + " bytes"};
      return InstallLine{"downloading trivy " + std::to_string(d.bytes) + " bytes"};
    }
    case 3: return InstallLine{"verifying trivy checksum"};
    case 4: return InstallLine{"extracting trivy"};
    case 5: return InstallLine{"installing trivy"};
    case 6: {
      const auto& done = std::get<6>(progress.value);
      if (done.version) return InstallLine{"installed " + done.binary_path + " (" + *done.version + ")", true};
      return InstallLine{"installed " + done.binary_path, true};
    }
    default: return std::nullopt;
  }
}

// The failure check comes before the choice of output mode, so a failure payload is thrown in JSON
// mode too and never printed as a data line.
stream::StepAnswer trivy_scan_step(const stream::Envelope<ipc::TrivyScanFrame>& frame, bool json_output) {
  if (auto answer = non_data_answer(frame)) return *answer;
  const ipc::TrivyScanFrame& payload = *frame.kind.item();
  if (const auto* failure = std::get_if<ipc::TrivyFailure>(&payload.value)) fail_in_band(*failure);
  if (json_output) {
    stream::print_stdout_line(json::to_text(payload));
  } else if (const auto* progress = std::get_if<ipc::TrivyScanProgress>(&payload.value)) {
    // Progress goes to standard error, which leaves only the report on standard output for a pipe
    // or a redirect.
    stream::print_stderr_line("[" + stage_name(progress->stage) + "] " + progress->message);
  } else {
    // Failure and progress are ruled out by now, so the payload must be the result. Its report is
    // kept as JSON text and is parsed only for the table.
    std::string view = trivy_report_view(json::parse(std::get<ipc::TrivyScanResult>(payload.value).report.text));
    // The view ends in a line feed and print_stdout_line adds one, so one is dropped here. The
    // view is never empty, which pop_back needs.
    view.pop_back();
    stream::print_stdout_line(view);
  }
  return stream::StepAnswer::Continue;
}

// Serves both install and update, whose streams carry the same payload type.
stream::StepAnswer trivy_install_step(const stream::Envelope<ipc::TrivyInstallProgress>& frame, bool json_output) {
  if (auto answer = non_data_answer(frame)) return *answer;
  const ipc::TrivyInstallProgress& payload = *frame.kind.item();
  if (const auto* failure = std::get_if<ipc::TrivyFailure>(&payload.value)) fail_in_band(*failure);
  if (json_output) {
    stream::print_stdout_line(json::to_text(payload));
  } else if (const auto line = trivy_install_line(payload)) {
    if (line->to_stdout) {
      stream::print_stdout_line(line->text);
    } else {
      stream::print_stderr_line(line->text);
    }
  }
  return stream::StepAnswer::Continue;
}

// The last branch takes whatever the named ones do not, which is the scan. A new subcommand needs
// its own branch before it.
void run_trivy_subcommand(const g::TrivyCommand& command, bool yes) {
  using C = g::TrivyCommand;
  std::visit(
      [yes](const auto& sub) {
        using T = std::decay_t<decltype(sub)>;
        if constexpr (std::is_same_v<T, C::Status>) {
          const Json reply = call_trivy("trivy_status", false);
          // Compact JSON is the default, and --json wins when --pretty is given as well.
          if (sub.json || !sub.pretty) {
            output::print_json_compact(reply);
          } else {
            std::cout << trivy_status_view(reply) << std::flush;
          }
        } else if constexpr (std::is_same_v<T, C::Install>) {
          run_trivy_stream<ipc::TrivyInstallProgress>("/v1/trivy/install:stream", ipc::TrivyInstallParams{sub.version},
                                                      sub.json, &trivy_install_step);
        } else if constexpr (std::is_same_v<T, C::Update>) {
          run_trivy_stream<ipc::TrivyInstallProgress>("/v1/trivy/update:stream", ipc::TrivyUpdateParams{}, sub.json,
                                                      &trivy_install_step);
        } else if constexpr (std::is_same_v<T, C::Remove>) {
          // Checked before the call, so without --yes the daemon is not asked at all.
          if (!yes) throw CliError::other("trivy remove requires --yes");
          const Json reply = call_trivy("trivy_remove", true);
          if (sub.json) {
            output::print_json_compact(reply);
          } else {
            output::print_line("trivy removed");
          }
        } else if constexpr (std::is_same_v<T, C::Dir>) {
          const Json reply = call_trivy("trivy_dir", false);
          if (sub.json) {
            output::print_json_compact(reply);
          } else if (reply.is_string()) {
            // The daemon answers the folder as a JSON string.
            output::print_line(reply.get<std::string>());
          } else {
            // For an object reply the path member is used; if that is missing or not a string, an
            // empty line is printed.
            output::print_line(text_member(reply, "path"));
          }
        } else {
          // Scan prints JSON lines unless --pretty asks for the table, whereas install and update
          // print their human lines unless --json is given.
          run_trivy_stream<ipc::TrivyScanFrame>("/v1/trivy/scan:stream",
                                                ipc::TrivyScanParams{sub.image, sub.db_repository},
                                                sub.json || !sub.pretty, &trivy_scan_step);
        }
      },
      command.value);
}

}  // namespace tidewharf::cli::commands
