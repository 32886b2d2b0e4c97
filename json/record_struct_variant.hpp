#pragma once

// A record that is the content of one variant of an enumeration, e.g. the
// count of a "dropped" frame: read only in its object form, and a type error
// names it "struct variant Kind::Name" (its record name). Give the record
// this codec with one explicit specialisation, before the enumeration that
// holds it:
//
//   template <> inline constexpr auto record<Dropped> = record_def<Dropped>("FrameKind::Dropped", ...);
//   template <> struct codec<Dropped> : struct_variant_codec<Dropped> {};

#include <string>

#include "json/record.hpp"

namespace tidewharf::json {

template <class T>
struct struct_variant_codec : record_codec<T> {
  static std::string expected() { return "struct variant " + std::string(record<T>.name); }

  template <class S>
  static T read(S& s) {
    if (s.kind() != Kind::Object) wrong_type(s, expected());
    T out{};
    record_codec<T>::read_object(s, out);
    if constexpr (record<T>.has_after_read) record<T>.after_read(out);
    return out;
  }
};

}  // namespace tidewharf::json
