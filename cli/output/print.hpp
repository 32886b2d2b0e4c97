#pragma once

// Printing a result: one line of compact JSON, or with --pretty the readable
// text of print_plain_table.

#include <string>

#include <nlohmann/json.hpp>

namespace tidewharf::cli::output {

// Any result as readable text: a table or view for the shapes it knows,
// two-space indented JSON for the rest. No final newline; never fails.
std::string print_plain_table(const nlohmann::json& value);

// Compact JSON without --pretty; with it, an array of strings becomes the
// one-column "NAMESPACE" table and anything else print_plain_table.
std::string format_json_output(const nlohmann::json& value, bool pretty);

// The text print_json writes (without its newline).
std::string json_output_text(const nlohmann::json& value, bool pretty);

// io_error "cannot write to standard output: <system text>" for the errno of
// a failed write or flush of standard output.
[[noreturn]] void throw_stdout_error(int err);

// Writes the text and a newline to standard output with one write, and
// flushes it; a failure of either is io_error.
void print_line(std::string text);
void print_json(const nlohmann::json& value, bool pretty);
void print_json_compact(const nlohmann::json& value);

}  // namespace tidewharf::cli::output
