#include "gui/assets/embedded_assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>
#include <new>

namespace tidewharf::gui::assets {
namespace {

struct BrotliDecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

}  // namespace

std::optional<std::string> brotli_decompress(StoredBytes stored) {
  std::unique_ptr<BrotliDecoderState, BrotliDecoderDeleter> decoder(BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) throw std::bad_alloc();
  std::string out;
  // Room for as many bytes as are stored at first, doubled whenever full.
  out.resize(std::max<std::size_t>(stored.size(), 64));
  std::size_t available_in = stored.size();
  const std::uint8_t* next_in = stored.data();
  std::size_t written = 0;
  while (true) {
    std::size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream make it no stream of ours.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::string> asset_get(const EmbeddedAssets& table, std::string_view path) {
  const auto* entry = table.assets.find(path);
  if (!entry) return std::nullopt;
  return brotli_decompress(entry->value);
}

std::span<const StaticMap<StoredBytes>::Entry> asset_entries(const EmbeddedAssets& table) {
  return table.assets.entries;
}

std::vector<CspHash> asset_csp_hashes(const EmbeddedAssets& table, std::string_view page) {
  std::vector<CspHash> out(table.global_hashes.begin(), table.global_hashes.end());
  if (const auto* own = table.page_hashes.find(page)) out.insert(out.end(), own->value.begin(), own->value.end());
  return out;
}

}  // namespace tidewharf::gui::assets
