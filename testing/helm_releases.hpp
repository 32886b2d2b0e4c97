#pragma once

// helm's stored releases for the tests and benchmarks: a release document
// packed as helm stores it (gzip, then Base64), and the Secret or ConfigMap
// that carries it, labelled as helm labels them. Header-only: the programs
// that use it already link zlib through the core library.

#include <zlib.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"

namespace tidewharf::testing {

// Feeds deflate `times` copies of `piece`, then finishes the stream.
inline std::string gzip_repeated(std::string_view head, std::string_view piece, std::size_t times,
                                 std::string_view tail, int level = Z_DEFAULT_COMPRESSION) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out;
  char buffer[64 * 1024];
  auto feed = [&](std::string_view bytes, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    int status = Z_OK;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      status = deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (flush == Z_FINISH ? status != Z_STREAM_END : z.avail_out == 0);
  };
  feed(head, Z_NO_FLUSH);
  for (std::size_t i = 0; i < times; ++i) feed(piece, Z_NO_FLUSH);
  feed(tail, Z_FINISH);
  deflateEnd(&z);
  return out;
}

inline std::string gzip_text(std::string_view text) { return gzip_repeated(text, {}, 0, {}); }

// helm's own encoding of a release document.
inline std::string helm_release_payload(std::string_view document) {
  return platform::encode_base64(gzip_text(document));
}

// A release document of the given name, namespace and revision.
inline nlohmann::json helm_release_document(const std::string& name, const std::string& ns, int version,
                                            const std::string& status = "deployed") {
  return {{"name", name},
          {"namespace", ns},
          {"version", version},
          {"info", {{"status", status}, {"last_deployed", "2024-05-01T10:00:00Z"}, {"description", "Install complete"}}},
          {"chart", {{"metadata", {{"name", "web"}, {"version", "1.2.3"}, {"appVersion", "4.5"}}}}},
          {"config", {{"replicas", version}}},
          {"manifest", "kind: Service\n"}};
}

// The stored object: a Secret (its data under the API's Base64) or a
// ConfigMap; `payload` is what helm writes into "release".
inline nlohmann::json helm_storage_object(bool secret, const std::string& ns, const std::string& object_name,
                                          const std::string& release_name, const std::string& payload,
                                          bool owner_label = true) {
  nlohmann::json labels = {{"name", release_name}};
  if (owner_label) labels["owner"] = "helm";
  nlohmann::json object = {{"apiVersion", "v1"},
                           {"kind", secret ? "Secret" : "ConfigMap"},
                           {"metadata", {{"name", object_name}, {"namespace", ns}, {"labels", labels}}}};
  if (secret) {
    object["type"] = "helm.sh/release.v1";
    object["data"] = {{"release", platform::encode_base64(payload)}};
  } else {
    object["data"] = {{"release", payload}};
  }
  return object;
}

}  // namespace tidewharf::testing
