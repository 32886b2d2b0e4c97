#pragma once

// One compiled copy of each record's machinery.
//
// A record's reader (from a value tree and from text), writer, direct text
// writer and schema are templates; left alone, every file that reads or
// writes the record compiles its own copy of all of them, and of every
// record it holds. Instead each area lists its records once, next to their
// tables, and instantiates them in one .cpp of its own:
//
//   // ipc_types/volume.hpp, after the tables
//   #define TIDEWHARF_VOLUME_RECORDS(X) X(tidewharf::ipc::CreateVolumeParams) X(...)
//   #define TIDEWHARF_VOLUME_VARIANTS(X) X(tidewharf::ipc::VolumeScope)
//   TIDEWHARF_VOLUME_RECORDS(TIDEWHARF_EXTERN_RECORD)
//   TIDEWHARF_VOLUME_VARIANTS(TIDEWHARF_EXTERN_VARIANT)
//
//   // ipc_types/volume.cpp
//   TIDEWHARF_VOLUME_RECORDS(TIDEWHARF_INSTANTIATE_RECORD)
//   TIDEWHARF_VOLUME_VARIANTS(TIDEWHARF_INSTANTIATE_VARIANT)
//
// Every other file then calls the area's copy. Both lists stand inside
// namespace tidewharf::json, where the tables are, and name the records as
// the tables do. A record left out of the
// list still works; it is only compiled again wherever it is used.
// Variants are the enumerations with content (variant_enum); plain string
// enumerations are cheap and need no entry.

#include <string>

#include "json/record.hpp"
#include "json/record_enum.hpp"
#include "json/value_text.hpp"

// The codec functions one record or variant compiles to; `kw` is `extern`
// for the declarations and empty for the one instantiation.
#define TIDEWHARF_CODEC_INSTANCES_(kw, Codec, T)                                                      \
  kw template struct Codec<T>;                                                                       \
  kw template T Codec<T>::read(tidewharf::json::TreeSource&);                                      \
  kw template T Codec<T>::read(tidewharf::json::TextSource&);                                      \
  kw template void tidewharf::json::detail::append_value_text<tidewharf::json::codec<T>, T>(std::string&, \
                                                                                                 const T&);

#define TIDEWHARF_RECORD_INSTANCES_(kw, T)                                                           \
  TIDEWHARF_CODEC_INSTANCES_(kw, tidewharf::json::record_codec, T)                                 \
  kw template void tidewharf::json::record_codec<T>::read_object(tidewharf::json::TreeSource&, T&); \
  kw template void tidewharf::json::record_codec<T>::read_object(tidewharf::json::TextSource&, T&);

#define TIDEWHARF_EXTERN_RECORD(T) TIDEWHARF_RECORD_INSTANCES_(extern, T)
#define TIDEWHARF_INSTANTIATE_RECORD(T) TIDEWHARF_RECORD_INSTANCES_(, T)

#define TIDEWHARF_EXTERN_VARIANT(T) TIDEWHARF_CODEC_INSTANCES_(extern, tidewharf::json::variant_enum_codec, T)
#define TIDEWHARF_INSTANTIATE_VARIANT(T) TIDEWHARF_CODEC_INSTANCES_(, tidewharf::json::variant_enum_codec, T)
