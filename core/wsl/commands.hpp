#pragma once

// The captured output of the engine's commands, as clean text: some of the
// tools print UTF-16LE, others UTF-8, with or without byte-order marks and
// stray NUL characters.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tidewharf::core::wsl {

// Little-endian 16-bit units of consecutive byte pairs; an odd last byte is dropped.
std::vector<std::uint16_t> wsl_output_utf16_units(std::string_view bytes);

// UTF-16LE when at least half the units have a zero high byte and the units
// decode strictly, else UTF-8 with U+FFFD for bad sequences and NULs
// removed; U+FEFF removed and white space trimmed at both ends either way.
std::string decode_command_output(std::string_view bytes);

}  // namespace tidewharf::core::wsl
