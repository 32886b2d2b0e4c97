#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

namespace tidewharf::core::system {

// A size as the docker command line prints it ("1.5GB", "2 KiB", "0B") in
// bytes; nothing for text without a number or with an unknown unit.
std::optional<std::int64_t> parse_size_text(std::string_view text);

// The objects removed and the bytes reclaimed, read from the output of the
// build-cache prune of the docker command line. Never fails.
std::pair<std::uint64_t, std::int64_t> parse_builder_prune_output(std::string_view output);

}  // namespace tidewharf::core::system
