#include "ipc_types/image.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(ImageParams, ReadEveryImageRecord) {
  check<RemoveImageParams>({
      {R"({"image":"a"})", R"({"image":"a","options":null})"},
      {R"({"image":"a","options":{}})", R"({"image":"a","options":{"force":null,"noprune":null}})"},
      {R"({"image":"a","options":{"force":true,"noprune":null,"noPrune":false}})",
       R"({"image":"a","options":{"force":true,"noprune":null}})"},
      {R"({"image":"a","options":[true,false]})", R"({"image":"a","options":{"force":true,"noprune":false}})"},
      {R"({"image":"a","options":[true]})", "invalid length 1, expected struct RemoveImageOptions with 2 elements"},
      {R"({"image":"a","options":3})", "invalid type: integer `3`, expected struct RemoveImageOptions"},
      {R"({"image":"a","options":{"force":"true"}})", "invalid type: string \"true\", expected a boolean"},
      {R"({"image":null})", "invalid type: null, expected a string"},
      {R"({"options":{}})", "missing field `image`"},
      {R"(["a",[true,null]])", R"({"image":"a","options":{"force":true,"noprune":null}})"},
      {R"(["a",{"force":true}])", R"({"image":"a","options":{"force":true,"noprune":null}})"},
      {R"(["a",null])", R"({"image":"a","options":null})"},
  });
  check<InspectImageParams>({
      {R"({"image":"a"})", R"({"image":"a"})"},
      {"1", "invalid type: integer `1`, expected struct InspectImageParams"},
  });
  check<ImageHistoryParams>({{"1", "invalid type: integer `1`, expected struct ImageHistoryParams"}});
  check<SearchImagesParams>({
      {R"({"term":""})", R"({"term":""})"},
      {"{}", "missing field `term`"},
  });
  check<PruneImagesParams>({
      {"{}", R"({"options":null})"},
      {R"({"options":{"filters":null}})", R"({"options":{"filters":null}})"},
      {R"({"options":{"filters":{"label":["a","b"],"dangling":[]}}})",
       R"({"options":{"filters":{"dangling":[],"label":["a","b"]}}})"},
      {R"({"options":{"filters":{"label":"a"}}})", "invalid type: string \"a\", expected a sequence"},
      {R"({"options":{"filters":{"label":[1]}}})", "invalid type: integer `1`, expected a string"},
      {R"({"options":{"filters":[]}})", "invalid type: sequence, expected a map"},
      {R"({"options":[]})", "invalid length 0, expected struct PruneImagesOptions with 1 element"},
  });
  check<ExportImageParams>({
      {"{}", "missing field `image`"},
      {R"(["a","/tmp/a.tar"])", R"({"image":"a","savePath":"/tmp/a.tar"})"},
  });
  check<TagImageParams>({
      {R"({"image":"a","repo":"r","tag":null})", R"({"image":"a","repo":"r","tag":null})"},
      {R"({"tag":"t"})", "missing field `image`"},
      {R"(["a","r"])", "invalid length 2, expected struct TagImageParams with 3 elements"},
      {R"(["a","r",null])", R"({"image":"a","repo":"r","tag":null})"},
  });
  check<ImportImageParams>({
      {R"({"source":"s"})", R"({"source":"s","quiet":null})"},
      {R"({"source":"s","quiet":1})", "invalid type: integer `1`, expected a boolean"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
