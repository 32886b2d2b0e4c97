#pragma once

// A file-system path kept as bytes and written as a JSON string: a path
// that is not valid UTF-8 has no JSON text, so writing it fails with
// "path contains invalid UTF-8 characters" instead of writing bytes no
// reader could take back. Reads like any string.

#include <string>

#include <nlohmann/json.hpp>

#include "json/error.hpp"
#include "json/record_codec.hpp"
#include "platform/utf8.hpp"

namespace tidewharf::json {

struct utf8_path_codec {
  static std::string expected() { return string_codec::expected(); }
  template <class S>
  static std::string read(S& s) {
    return string_codec::read(s);
  }
  static nlohmann::ordered_json write(const std::string& path) {
    if (!platform::valid_utf8(path)) throw Error(Error::Category::Data, "path contains invalid UTF-8 characters");
    return path;
  }
  static nlohmann::ordered_json schema(SchemaGenerator& g) { return string_codec::schema(g); }
};

}  // namespace tidewharf::json
