#include <gtest/gtest.h>

#include "ipc_types/image_build.hpp"
#include "ipc_types/image_transfer.hpp"
#include "ipc_types/read_cases.hpp"
#include "json/writer.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

const std::string login = R"({"username":"u","credential":"c","serveraddress":"r"})";

TEST(ImageTransfer, ReadsPullAndPushParams) {
  check<PullImageParams>({
      {R"({"image":"alpine","taskId":"t"})", R"({"image":"alpine","options":null,"credentials":null,"taskId":"t"})"},
      {R"({"image":"alpine","options":null,"credentials":null,"taskId":"t"})",
       R"({"image":"alpine","options":null,"credentials":null,"taskId":"t"})"},
      {R"({"image":"alpine","options":{},"taskId":"t"})",
       R"({"image":"alpine","options":{"tag":null},"credentials":null,"taskId":"t"})"},
      {R"({"image":"alpine","options":[],"taskId":"t"})",
       "invalid length 0, expected struct PullImageOptions with 1 element"},
      {R"({"image":"alpine"})", "missing field `taskId`"},
      {R"({"image":"a","taskId":"t","credentials":)" + login + "}",
       R"({"image":"a","options":null,"credentials":)" + login + R"(,"taskId":"t"})"},
      {R"(["a",["3"],["u","c","r"],"t"])",
       R"({"image":"a","options":{"tag":"3"},"credentials":)" + login + R"(,"taskId":"t"})"},
      {R"(["a",null,null])", "invalid length 3, expected struct PullImageParams with 4 elements"},
      {R"(["a",null,null,"t",1])", "invalid length 5, expected fewer elements in array"},
      {R"(5)", "invalid type: integer `5`, expected struct PullImageParams"},
  });
  check<PushImageParams>({
      {R"({"image":"a"})", R"({"image":"a","tag":null,"credentials":null})"},
      {R"({"image":"a","tag":1})", "invalid type: integer `1`, expected a string"},
      {R"(["a",null])", "invalid length 2, expected struct PushImageParams with 3 elements"},
  });
}

TEST(ImageTransfer, CredentialsGoTogetherAndNeverEchoTheSecret) {
  check<RegistryCredentialParams>({
      {R"({"username":"u","serveraddress":"r"})", "missing field `credential`"},
      {R"({"username":"u","password":"p","serverAddress":"r","credential":"c"})", "missing field `serveraddress`"},
      {R"({"username":"u","credential":12345,"serveraddress":"r"})", "invalid type: integer, expected a string"},
      {R"(["u","c"])", "invalid length 2, expected struct RegistryCredentialParams with 3 elements"},
      {R"(["u","c","r"])", login},
  });
}

TEST(ImageTransfer, RegistryPasswordDecodesOnlyCanonicalBase64Text) {
  const std::pair<std::string, std::string> cases[] = {
      {"c2VjcmV0", "secret"},
      {"cGFzcw==", "pass"},
      {"w6k=", "\xc3\xa9"},
      {"not base64!", "not base64!"},
      {"cGFzcw", "cGFzcw"},          // padding left off
      {"cGFzcx==", "cGFzcx=="},      // spare bits set: not the canonical form of any text
      {"cGFz cw==", "cGFz cw=="},    // white space
      {"/w==", "/w=="},              // a byte that is not UTF-8
      {"", ""},
      {"=abc", "=abc"},
  };
  for (const auto& [credential, password] : cases) EXPECT_EQ(registry_password(credential), password) << credential;
}

TEST(ImageTransfer, ReadsTheDesktopOptionRecords) {
  check<ExportImageOptions>({
      {R"({"save_path":"/tmp/a.tar"})", R"({"save_path":"/tmp/a.tar"})"},
      {R"({"savePath":"/tmp/a.tar"})", "missing field `save_path`"},
      {R"([])", "invalid length 0, expected struct ExportImageOptions with 1 element"},
  });
  check<TagImageOptions>({
      {R"({"repo":"r"})", R"({"repo":"r","tag":null})"},
      {R"(["r"])", "invalid length 1, expected struct TagImageOptions with 2 elements"},
      {R"(["r","v1"])", R"({"repo":"r","tag":"v1"})"},
  });
}

// The seventeen required keys with the given changes spliced in before them.
std::string build(std::string_view first = "") {
  return "{" + std::string(first) +
         R"("dockerfilePath":"/b/Dockerfile","dockerfile":"Dockerfile","t":"app:1","remote":"","q":false,)"
         R"("nocache":false,"cachefrom":[],"pull":false,"rm":true,"forcerm":false,"cpusetcpus":"","buildargs":{},)"
         R"("squash":false,"labels":{},"networkmode":"default","platform":"","target":""})";
}
// The required keys with one of them given another value.
std::string build_with(const std::string& key, std::string_view value) {
  auto v = json::parse(build());
  v[key] = json::parse(value);
  return json::write(v);
}
const std::string build_written =
    R"({"dockerfilePath":"/b/Dockerfile","contextPath":null,"dockerfile":"Dockerfile","t":"app:1","extrahosts":null,)"
    R"("remote":"","q":false,"nocache":false,"cachefrom":[],"pull":false,"rm":true,"forcerm":false,"memory":null,)"
    R"("memswap":null,"cpushares":null,"cpusetcpus":"","cpuperiod":null,"cpuquota":null,"buildargs":{},"shmsize":null,)"
    R"("squash":false,"labels":{},"networkmode":"default","platform":"","target":"","version":""})";
const std::string build_array =
    R"(["/b/Dockerfile",null,"Dockerfile","app:1",null,"",false,false,[],false,true,false,null,null,null,"",null,)"
    R"(null,{},null,false,{},"default","",""])";

std::string field_of(const std::string& written, std::string_view key) {
  const auto v = json::parse(written);
  return v.is_object() && v.contains(std::string(key)) ? json::to_text(json::parse(written)[std::string(key)]) : written;
}

TEST(ImageBuild, ReadsTheTwentySixKeys) {
  check<BuildImageParams>({
      {build(), build_written},
      {build_array, build_written},
      {build_array.substr(0, build_array.size() - 1) + R"(,"1"])", build_written.substr(0, build_written.size() - 3) + R"("1"})"},
      {build_array.substr(0, build_array.size() - 4) + "]",
       "invalid length 24, expected struct BuildImageParams with 26 elements"},
      {build_array.substr(0, build_array.size() - 1) + R"(,"1",2])", "invalid length 27, expected fewer elements in array"},
      {build(R"("version":null,)"), "invalid type: null, expected a string"},
      {build(R"("memory":-1,)"), "invalid value: integer `-1`, expected u64"},
      {build(R"("memory":1.5,)"), "invalid type: floating point `1.5`, expected u64"},
      {build(R"("cpuquota":1e3,)"), "invalid type: floating point `1000.0`, expected u64"},
      {build_with("buildargs", R"({"A":1})"), "invalid type: integer `1`, expected a string"},
      {build_with("t", R"(["a","b"])"), "invalid type: sequence, expected a string"},
      {build_with("cachefrom", R"(["a",2])"), "invalid type: integer `2`, expected a string"},
      {R"({"dockerfilePath":"/d"})", "missing field `dockerfile`"},
      {R"({"dockerfilePath":"/d","Dockerfile":"D","t":"x"})", "missing field `dockerfile`"},
  });
  const std::pair<std::string, std::string> members[] = {
      {R"("memswap":-1,)", "-1"}, {R"("shmsize":0,)", "0"}, {R"("contextPath":null,)", "null"},
      {R"("extrahosts":"",)", R"("")"}, {R"("memory":18446744073709551615,)", "18446744073709551615"},
  };
  for (const auto& [given, read] : members) {
    const std::string key = given.substr(1, given.find('"', 1) - 1);
    EXPECT_EQ(field_of(testing::read_case<BuildImageParams>(build(given)), key), read) << given;
  }
  EXPECT_EQ(field_of(testing::read_case<BuildImageParams>(build(R"("tag":"x","Dockerfile":1,)")), "t"), R"("app:1")");
}

}  // namespace
}  // namespace tidewharf::ipc
