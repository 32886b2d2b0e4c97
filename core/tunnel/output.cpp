#include "core/tunnel/output.hpp"

#include <re2/re2.h>

namespace tidewharf::core::tunnel {

void RecentOutput::push(std::string_view line) {
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.emplace_back(line);
}

error::CoreApiError cloudflared_output_tail(const std::string& message, const RecentOutput& recent) {
  if (recent.lines().empty()) return error::CoreApiError::other(message);
  std::string text = message + "; recent cloudflared output:\n";
  bool first = true;
  for (const std::string& line : recent.lines()) {
    if (!first) text.push_back('\n');
    text += line;
    first = false;
  }
  return error::CoreApiError::other(std::move(text));
}

struct TunnelUrlDetector::Patterns {
  explicit Patterns(std::string_view domain)
      : candidate(R"((https://[^\s|"'<>]+))"),
        address("^https://[a-z0-9-]+\\." + re2::RE2::QuoteMeta(re2::StringPiece(domain.data(), domain.size())) + "/?$") {}
  re2::RE2 candidate;
  re2::RE2 address;
};

TunnelUrlDetector::TunnelUrlDetector(std::string_view domain) : patterns_(std::make_unique<Patterns>(domain)) {}
TunnelUrlDetector::~TunnelUrlDetector() = default;

std::optional<std::string> TunnelUrlDetector::extract(std::string_view line) const {
  re2::StringPiece input(line.data(), line.size());
  re2::StringPiece match;
  while (re2::RE2::FindAndConsume(&input, patterns_->candidate, &match)) {
    std::string_view candidate(match.data(), match.size());
    while (!candidate.empty() && std::string_view(")]},.;:").find(candidate.back()) != std::string_view::npos) {
      candidate.remove_suffix(1);
    }
    if (re2::RE2::FullMatch(re2::StringPiece(candidate.data(), candidate.size()), patterns_->address)) {
      return std::string(candidate);
    }
  }
  return std::nullopt;
}

const TunnelUrlDetector& TunnelUrlDetector::standard() {
  static const TunnelUrlDetector detector;
  return detector;
}

}  // namespace tidewharf::core::tunnel
