/*
 * Pins the JSON that ForwardType accepts and writes, along with the exact error text for input it
 * rejects. Each case pairs an input with either the text written back or the message of the
 * failure. The tag picks the alternative and the data value is then read by that alternative's own
 * rules, so the cases cover both the envelope and the nested records. Messages are compared whole,
 * so a change of wording fails here.
 */
#include "ipc_types/forward.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

// A local target may omit its data, which is then written as null, whereas tcp without data is an
// error. An appleContainer target accepts null data but rejects an empty map, and is written
// without a data key.
TEST(ForwardType, ReadsEachTargetKind) {
  // Leaves out the socket path and the other defaulted keys, so the remote case also shows the
  // nested record being filled in and normalised.
  const std::string remote = R"({"username":"u","address":"h","port":22,"auth":{"password":"pw"}})";
  // Data may precede the tag, and arrays are read by position: [2375] becomes port 2375, while
  // 70000 exceeds the 65535 limit of u16. An enum name may also arrive as a map with that single
  // key and a null value.
  check<ForwardType>({
      {R"({"type":"local"})", R"({"type":"local","data":null})"},
      {R"({"type":"local","data":null})", R"({"type":"local","data":null})"},
      {R"({"data":{},"type":"local"})", R"({"type":"local","data":{"runtimePreference":"auto","socketPath":null}})"},
      {R"({"type":"local","data":"x"})", "invalid type: string \"x\", expected struct LocalForwardData"},
      {R"({"type":"tcp"})", "missing field `data`"},
      {R"({"type":"tcp","data":{"address":"tcp://h:2375"}})",
       R"({"type":"tcp","data":{"address":"tcp://h:2375","runtimePreference":"auto"}})"},
      {R"({"type":"appleContainer","data":null})", R"({"type":"appleContainer"})"},
      {R"({"type":"appleContainer","data":{}})",
       "invalid type: map, expected unit variant ForwardType::AppleContainer"},
      {R"({"type":"Tcp"})",
       "unknown variant `Tcp`, expected one of `local`, `remote`, `tcp`, `wsl2`, `appleContainer`, `managedEngine`"},
      {R"({"data":{"address":"a"}})", "missing field `type`"},
      {R"({"type":{"managedEngine":null},"data":"colima"})", R"({"type":"managedEngine","data":"colima"})"},
      {R"({"type":"managedEngine","data":"podman"})",
       "unknown variant `podman`, expected one of `colima`, `podman-machine`"},
      {R"({"type":"managedEngine","data":{"podman-machine":null}})", R"({"type":"managedEngine","data":"podman-machine"})"},
      {R"({"type":"wsl2","data":[2375]})", R"({"type":"wsl2","data":{"port":2375}})"},
      {R"({"type":"wsl2","data":[]})", "invalid length 0, expected struct Wsl2ForwardData with 1 element"},
      {R"({"type":"wsl2","data":[70000]})", "invalid value: integer `70000`, expected u16"},
      {R"({"type":"remote","data":null})", "invalid type: null, expected struct RemoteClientConfig"},
      {R"({"type":"remote","data":)" + remote + "}",
       R"({"type":"remote","data":{"username":"u","address":"h","port":22,"auth":{"password":"pw"},)"
       R"("socketPath":"/var/run/docker.sock","socketPathExplicit":false,"runtimePreference":"auto","connectionId":null}})"},
      {R"(["tcp",{"address":"a","runtimePreference":{"docker":null}}])",
       R"({"type":"tcp","data":{"address":"a","runtimePreference":"docker"}})"},
      {R"({"type":"tcp","data":{"address":"a","runtimePreference":{"docker":true}}})",
       "invalid type: boolean `true`, expected unit"},
      {R"({"type":"tcp","data":{"address":"a","runtimePreference":{"docker":null,"auto":null}}})",
       "invalid value: map, expected map with a single key"},
      {R"("local")", "invalid type: string \"local\", expected adjacently tagged enum ForwardType"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
