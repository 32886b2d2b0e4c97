/*
 * Turns a connection key into a stem, and the stem into file names that writing, listing and
 * pruning recognise through the same classifier. Appending measures the current file, renames it
 * with a time stamp when the new lines would not fit, prunes old rotated files, then opens a
 * current file for the lines. Reading starts from a listing, walks a file forwards or backwards in
 * blocks, checks each line as UTF-8 and hands it to a callback; parsing a line into an event is a
 * separate step left to the caller. The only state kept between calls is the last rotation stamp,
 * shared by all keys.
 */
#include "gui/services/event_files.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <system_error>

#include "json/error.hpp"
#include "platform/logging.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::gui::services {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kEventFilePrefix = "events_";
constexpr std::string_view kEventFileSuffix = ".jsonl";

// Explicit ranges keep the answer independent of the locale. "_" is not in the set, yet it comes
// out unchanged because the replacement is also "_".
bool stem_char_kept(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

std::string current_event_file_name(std::string_view stem) {
  return std::string(kEventFilePrefix) + std::string(stem) + std::string(kEventFileSuffix);
}

// Returned rather than thrown, so both readers raise the same error from their own emit step. The
// text of the error code follows the given words in what().
std::system_error not_utf8_error() {
  return std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                           "stream did not contain valid UTF-8");
}

// A failed prune removal is logged and the next one is tried; the write that
// rotated goes on.
void prune_rotated_event_files(const fs::path& folder, std::string_view stem, std::size_t keep) {
  // Names are collected before anything is removed, so the folder is not changed while it is being
  // iterated. The error_code overloads turn a folder that cannot be listed into no pruning instead
  // of an exception.
  std::vector<fs::path> rotated;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (event_file_kind(it->path().filename().string(), stem) == EventFileKind::Rotated) {
      rotated.push_back(it->path());
    }
  }
  if (rotated.size() <= keep) return;
  // The paths differ only in their stamps, so text order is age order while the stamps have
  // equally many digits; "999" would sort after "1000".
  std::sort(rotated.begin(), rotated.end());
  // With 5 rotated files and keep = 3, the excess is 2 and the two lowest stamps go. A keep of 0
  // removes the file just rotated as well.
  const std::size_t excess = rotated.size() - keep;
  for (std::size_t i = 0; i < excess; ++i) {
    std::error_code removal;
    fs::remove(rotated[i], removal);
    if (removal) {
      platform::module_logger("tidewharf_lib::services::event_storage")
          ->warn("Failed to remove old rotated event file {}: {}", rotated[i].string(), removal.message());
    }
  }
}

// A file that is gone (rotated or cleared since the listing) is passed over;
// any other failure to open it is thrown.
void throw_unless_missing(const fs::path& path, int err) {
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) return;
  throw std::system_error(err != 0 ? err : EIO, std::generic_category(), "failed to open " + path.string());
}

// Wall-clock time, which can be set back; append_event_lines therefore does not rely on it alone
// for rising stamps.
std::int64_t now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Works on bytes: "a.é" holds four bytes but gives "a__", since the two bytes of "é" count as one
// character. An empty key gives an empty stem.
std::string event_file_stem(std::string_view connection_key) {
  std::string out;
  out.reserve(connection_key.size());
  for (std::size_t i = 0; i < connection_key.size(); ++i) {
    const auto c = static_cast<unsigned char>(connection_key[i]);
    if (stem_char_kept(c)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    out.push_back('_');
    // A character outside ASCII is one "_" whatever its encoded length:
    // pass over its continuation bytes.
    if (c >= 0x80) {
      while (i + 1 < connection_key.size() && (static_cast<unsigned char>(connection_key[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

fs::path event_file_path(const fs::path& folder, std::string_view connection_key) {
  return folder / current_event_file_name(event_file_stem(connection_key));
}

fs::path rotated_event_file_path(const fs::path& folder, std::string_view connection_key, std::int64_t stamp_ms) {
  return folder / (std::string(kEventFilePrefix) + event_file_stem(connection_key) + "_" + std::to_string(stamp_ms) +
                   std::string(kEventFileSuffix));
}

EventFileKind event_file_kind(std::string_view name, std::string_view stem) {
  if (name == current_event_file_name(stem)) return EventFileKind::Current;
  // Offset of the first digit: prefix, stem and the "_" between stem and stamp. For stem "a" that
  // is 7 + 1 + 1 = 9.
  const std::size_t head = kEventFilePrefix.size() + stem.size() + 1;
  // Demands at least one character for the stamp, and so also keeps name[head - 1] and the length
  // computed for the digits within range.
  if (name.size() <= head + kEventFileSuffix.size()) return EventFileKind::None;
  if (!name.starts_with(kEventFilePrefix) || name.substr(kEventFilePrefix.size(), stem.size()) != stem ||
      name[head - 1] != '_' || !name.ends_with(kEventFileSuffix)) {
    return EventFileKind::None;
  }
  // For "events_a_12.jsonl" and stem "a" the length is 17 - 9 - 6 = 2, giving "12". With
  // "events_a_b_12.jsonl" the piece is "b_12", which is not all digits, so the file is not counted
  // under "a".
  const std::string_view digits = name.substr(head, name.size() - head - kEventFileSuffix.size());
  const bool all_digits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  return all_digits ? EventFileKind::Rotated : EventFileKind::None;
}

// Unlike pruning, this uses the throwing iterator, so a folder that does not exist is an exception
// and not an empty list.
std::vector<EventFileEntry> scan_event_files(const fs::path& folder, std::string_view connection_key) {
  const std::string stem = event_file_stem(connection_key);
  std::vector<EventFileEntry> out;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    // symlink_status: a link that points to a file is not one of ours.
    if (!fs::is_regular_file(entry.symlink_status())) continue;
    const EventFileKind kind = event_file_kind(entry.path().filename().string(), stem);
    if (kind != EventFileKind::None) out.push_back({entry.path(), kind});
  }
  return out;
}

std::vector<fs::path> list_connection_event_files(const fs::path& folder, std::string_view connection_key) {
  std::vector<fs::path> rotated;
  std::optional<fs::path> current;
  for (EventFileEntry& entry : scan_event_files(folder, connection_key)) {
    if (entry.kind == EventFileKind::Current) {
      current = std::move(entry.path);
    } else {
      rotated.push_back(std::move(entry.path));
    }
  }
  std::sort(rotated.begin(), rotated.end());
  // Added after the sort because "." sorts before "_": sorted along with the others, the current
  // file would come first although it holds the newest lines.
  if (current) rotated.push_back(std::move(*current));
  return rotated;
}

bool for_each_event_file_line(const fs::path& path, const std::function<void(std::string_view)>& line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw_unless_missing(path, errno);
    return false;
  }
  auto emit = [&](std::string_view text) {
    if (!platform::valid_utf8(text)) throw not_utf8_error();
    line(text);
  };
  // Lines are cut out of large blocks in place; only a line a block cuts
  // off is carried over to the next.
  constexpr std::size_t kBlock = 1 << 16;
  std::string block(kBlock, '\0');
  std::size_t kept = 0;
  for (;;) {
    // When one line fills the whole block, the block must grow: a read of zero bytes would
    // otherwise look like the end of the file and cut the line short.
    if (kept == block.size()) block.resize(block.size() * 2);
    in.read(block.data() + kept, static_cast<std::streamsize>(block.size() - kept));
    const std::size_t filled = kept + static_cast<std::size_t>(in.gcount());
    if (filled == kept) break;
    const std::string_view text(block.data(), filled);
    std::size_t start = 0;
    for (std::size_t feed; (feed = text.find('\n', start)) != std::string_view::npos; start = feed + 1) {
      emit(text.substr(start, feed - start));
    }
    // The unfinished tail moves to the front and the next read continues behind it. Source and
    // target may overlap, hence memmove. UTF-8 is checked on whole lines only, so a character
    // split between two blocks is not rejected.
    kept = filled - start;
    std::memmove(block.data(), block.data() + start, kept);
  }
  // The end of the file also sets the stream's fail state, so only bad() tells a read error apart.
  // It is tested before the tail goes out, so a line cut off by an error is not handed over as the
  // last one.
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), "failed to read " + path.string());
  if (kept > 0) emit(std::string_view(block.data(), kept));
  return true;
}

std::optional<EventMessage> parse_event_line(std::string_view raw) {
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  const std::size_t first = raw.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return std::nullopt;
  // A non-blank character is known to exist here, so the backward search finds one too. This also
  // strips the "\r" of a CRLF line ending.
  const std::string_view text = raw.substr(first, raw.find_last_not_of(kBlank) - first + 1);
  // Only an object is an event line (the record reader also takes arrays).
  if (text.front() != '{') return std::nullopt;
  try {
    return json::read_text<EventMessage>(text);
  } catch (const json::Error&) {
    // A line that is not one event (a torn last line among them) is not an
    // event of the history: passing over it is the file format's rule.
    return std::nullopt;
  }
}

bool for_each_event_file_line_backwards(const fs::path& path, const std::function<bool(std::string_view)>& line) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw_unless_missing(path, errno);
    return false;
  }
  // Opening at the end gives the size; position then marks the start of the part already read and
  // moves down to 0.
  in.seekg(0, std::ios::end);
  std::streamoff position = in.tellg();
  if (position < 0) throw std::system_error(EIO, std::generic_category(), "failed to read " + path.string());
  std::array<char, 8192> block{};
  // The bytes not yet handed over: the beginning of the line that the
  // blocks read so far cut off.
  std::string pending;
  auto emit = [&](std::string_view text) {
    if (!platform::valid_utf8(text)) throw not_utf8_error();
    return line(text);
  };
  while (position > 0) {
    const std::streamoff size = std::min<std::streamoff>(position, static_cast<std::streamoff>(block.size()));
    position -= size;
    in.seekg(position);
    in.read(block.data(), size);
    if (!in) throw std::system_error(EIO, std::generic_category(), "failed to read " + path.string());
    // The older block goes in front of the cut-off beginning, which completes that line.
    pending.insert(0, block.data(), static_cast<std::size_t>(size));
    std::size_t end = pending.size();
    // With "ab\ncd" pending, end is 5 and the feed is at 2: "cd" goes out, end becomes 2, and "ab"
    // waits for the block before it. A file ending in a line feed yields an empty line first,
    // which parse_event_line answers with none.
    for (std::size_t feed; end > 0 && (feed = pending.rfind('\n', end - 1)) != std::string::npos; end = feed) {
      if (!emit(std::string_view(pending).substr(feed + 1, end - feed - 1))) return true;
    }
    pending.resize(end);
  }
  // What is left has no line feed before it, so it is the file's first line. An empty file reaches
  // this too and yields one empty line.
  emit(pending);
  return true;
}

void append_event_lines(const fs::path& folder, std::string_view connection_key, std::string_view joined,
                        std::uint64_t max_file_size, std::size_t max_rotated_files) {
  fs::create_directories(folder);
  const fs::path current = event_file_path(folder, connection_key);
  std::error_code size_error;
  const std::uintmax_t size = fs::file_size(current, size_error);
  const std::uint64_t existing = size_error ? 0 : static_cast<std::uint64_t>(size);
  // With a limit of 100 and 80 bytes present, 20 more still fit and 21 rotate. A missing or empty
  // file is not rotated, so a batch larger than the limit is still written, whole, into one file.
  if (existing > 0 && existing + joined.size() > max_file_size) {
    // Two rotations within one millisecond must neither overwrite each
    // other's file nor sort out of age order: stamps only grow.
    static std::atomic<std::int64_t> last_stamp{0};
    // If the last stamp was 1000 and the clock still says 1000, this gives 1001; the loop below
    // then steps past names already on disk, such as those left by an earlier run.
    std::int64_t stamp = std::max(now_ms(), last_stamp.load() + 1);
    std::error_code exists_error;
    while (fs::exists(rotated_event_file_path(folder, connection_key, stamp), exists_error)) ++stamp;
    last_stamp.store(stamp);
    std::error_code rename_error;
    fs::rename(current, rotated_event_file_path(folder, connection_key, stamp), rename_error);
    // A current file that vanished after its size was taken leaves nothing to rotate, and the
    // append below simply creates a new one.
    if (rename_error && rename_error != std::errc::no_such_file_or_directory) {
      throw std::system_error(rename_error, "failed to rotate " + current.string());
    }
    // Runs after the rename, so the file just rotated counts towards the limit.
    prune_rotated_event_files(folder, event_file_stem(connection_key), max_rotated_files);
  }
  std::ofstream out(current, std::ios::binary | std::ios::app);
  if (!out) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "failed to open " + current.string());
  // The bytes are written as given, with no line feed added: the caller must end the last line, or
  // the next append continues it.
  out.write(joined.data(), static_cast<std::streamsize>(joined.size()));
  // Forces buffered bytes out so that a failure such as a full disk shows in the check below; the
  // destructor would close the file without reporting it.
  out.flush();
  if (!out) throw std::system_error(errno != 0 ? errno : EIO, std::generic_category(), "failed to write " + current.string());
}

}  // namespace tidewharf::gui::services
