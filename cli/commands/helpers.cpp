/*
 * Reads KEY=VALUE entries into maps, classifies creation errors, runs a coroutine to its end, and
 * encodes or completes text for requests. Both entry readers use one splitter, so they refuse the
 * same entries and differ only in what a repeated key does. No function keeps state between calls.
 */
#include "cli/commands/helpers.hpp"

#include <exception>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

namespace tidewharf::cli::commands {

namespace {

// Only the first "=" cuts: `x=y=z` gives `x` and `y=z`. An empty key or value passes, as in `=v`
// or `b=`.
std::pair<std::string, std::string> split_entry(const std::string& entry) {
  const auto eq = entry.find('=');
  if (eq == std::string::npos) throw CliError::other("expected KEY=VALUE, got `" + entry + "`");
  return {entry.substr(0, eq), entry.substr(eq + 1)};
}

}  // namespace

std::optional<std::map<std::string, std::vector<std::string>>> parse_filter_list(
    const std::vector<std::string>& entries) {
  if (entries.empty()) return std::nullopt;
  std::map<std::string, std::vector<std::string>> out;
  for (const auto& entry : entries) {
    auto [key, value] = split_entry(entry);
    out[key].push_back(std::move(value));
  }
  return out;
}

std::optional<std::map<std::string, std::string>> parse_key_value_list(const std::vector<std::string>& entries) {
  if (entries.empty()) return std::nullopt;
  std::map<std::string, std::string> out;
  for (const auto& entry : entries) {
    auto [key, value] = split_entry(entry);
    out[key] = std::move(value);
  }
  return out;
}

bool is_create_reservation_unsupported(const CliError& error) {
  switch (error.kind()) {
    case CliError::Kind::UnknownRpc:
      return true;
    case CliError::Kind::OtherError:
    case CliError::Kind::Daemon:
      // The match is case-sensitive, and the same words under a kind not listed here still give
      // false.
      return error.message().find("only supported on Apple Container") != std::string::npos;
    default:
      return false;
  }
}

std::string format_create_cleanup_unsettled(std::string_view kind, std::string_view cancel_rpc,
                                            std::string_view failure, std::string_view token) {
  std::string out;
  out += kind;
  out += " create cleanup did not settle after 3 cancel attempts: ";
  out += failure;
  out += "; cleanup ownership is retained under attempt token `";
  out += token;
  out += "` \xE2\x80\x94 `tidewharf call ";
  out += cancel_rpc;
  out += " '{\"attemptToken\":\"";
  out += token;
  out += "\"}'` retries it";
  return out;
}

void run_async_command(boost::asio::awaitable<void> work) {
  boost::asio::io_context io;
  std::exception_ptr failure;
  // The coroutine's exception lands in `failure` instead of leaving io.run(). It is rethrown only
  // after run() returns, so the caller sees it as if the work had been an ordinary call.
  boost::asio::co_spawn(io, std::move(work), [&](std::exception_ptr e) { failure = e; });
  io.run();
  if (failure) std::rethrow_exception(failure);
}

std::string percent_encode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Bytes are read unsigned so that `c >> 4` stays within 0 to 15 for UTF-8 bytes above 0x7F. A
  // "/" is 0x2F and becomes "%2F".
  for (const unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
  return out;
}

}  // namespace tidewharf::cli::commands

#include <filesystem>

namespace tidewharf::cli::commands {

std::string absolute_path_string(const std::string& path) {
  std::filesystem::path p(path);
  // An absolute path comes back exactly as typed; a relative one is joined without resolving ".."
  // or links.
  if (p.is_absolute()) return path;
  std::error_code ec;
  const auto here = std::filesystem::current_path(ec);
  if (ec) throw CliError::io("cannot read the current folder: " + ec.message());
  return (here / p).string();
}

}  // namespace tidewharf::cli::commands
