// The least a reader of a scan's report does: reads it from standard input
// a pipe's worth at a time, checks it is one JSON document while making its
// compact, key-sorted text (the reader the daemon uses) and writes that
// text to standard output. bench/trivy_scan.sh runs the stand-in into it
// for the floor of a scan whose report is checked and handed on.
// Exits 1 with the reader's error when the input is not one document.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "json/error.hpp"
#include "json/sorted_text_reader.hpp"

namespace {

constexpr std::size_t kPiece = 64 * 1024;

bool write_all(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(1, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

int main() {
  tidewharf::json::SortedTextReader reader;
  std::vector<char> piece(kPiece);
  for (;;) {
    const ssize_t n = ::read(0, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::perror("read");
      return 1;
    }
    if (n == 0) break;
    reader.feed(std::string_view(piece.data(), static_cast<std::size_t>(n)));
  }
  try {
    const std::string text = reader.finish();
    if (!write_all(text)) {
      std::perror("write");
      return 1;
    }
  } catch (const tidewharf::json::Error& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
