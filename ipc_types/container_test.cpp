#include "ipc_types/container.hpp"

#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"

namespace tidewharf::ipc {
namespace {

using testing::check;

TEST(ContainerParams, ReadEveryContainerRecord) {
  check<ListContainersParams>({
      {"{}", R"({"all":null,"limit":null,"size":null,"filters":null})"},
      {R"({"limit":-1,"filters":{"status":["running","exited"]}})",
       R"({"all":null,"limit":-1,"size":null,"filters":{"status":["running","exited"]}})"},
      {R"({"limit":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected isize"},
      {R"({"limit":2.5})", "invalid type: floating point `2.5`, expected isize"},
      {R"({"limit":"10"})", "invalid type: string \"10\", expected isize"},
      {R"({"filters":{"status":"running"}})", "invalid type: string \"running\", expected a sequence"},
      {R"({"filters":[]})", "invalid type: sequence, expected a map"},
      {R"([true,null,null])", "invalid length 3, expected struct ListContainersParams with 4 elements"},
  });
  check<RenameContainerParams>({
      {R"({"name":"a","newname":"b"})", "missing field `newName`"},
      {R"(["a","b"])", R"({"name":"a","newName":"b"})"},
  });
  check<StartContainerParams>({{"1", "invalid type: integer `1`, expected struct StartContainerParams"}});
  check<PauseContainerParams>({{R"({"name":"c"})", R"({"name":"c"})"}});
  check<UnpauseContainerParams>({{"{}", "missing field `name`"}});
  check<InspectContainerConfigParams>({{"[]", "invalid length 0, expected struct InspectContainerConfigParams with 1 element"}});
  check<StopContainerParams>({
      {R"({"name":"c","timeout":null})", R"({"name":"c","timeout":null})"},
      {R"({"name":"c","timeout":"5"})", "invalid type: string \"5\", expected i64"},
  });
  check<RestartContainerParams>({
      {R"({"name":"c","timeout":5})", R"({"name":"c","timeout":5})"},
      {R"({"name":"c","timeout":"5"})", "invalid type: string \"5\", expected isize"},
  });
  check<RemoveContainerParams>({
      {R"({"name":"c","options":null})", R"({"name":"c","options":null})"},
      {R"({"name":"c","options":{}})", "missing field `v`"},
      {R"({"name":"c","options":{"v":true}})", "missing field `force`"},
      {R"({"name":"c","options":{"v":false,"force":false}})", R"({"name":"c","options":{"v":false,"force":false,"link":null}})"},
      {R"({"name":"c","options":{"v":"false","force":false}})", "invalid type: string \"false\", expected a boolean"},
      {R"(["c",[true,true]])", "invalid length 2, expected struct RemoveContainerOptions with 3 elements"},
  });
  check<CreateContainerParams>({
      {R"({"params":{"name":"n"},"config":null})", R"({"params":{"name":"n","platform":null},"config":null})"},
      {R"({"params":{"name":"n"},"config":{"Image":"x","Cmd":["sh"]}})",
       R"({"params":{"name":"n","platform":null},"config":{"Cmd":["sh"],"Image":"x"}})"},
      {R"({"params":{"name":"n"}})", "missing field `config`"},
      {R"({"params":null,"config":1})", "invalid type: null, expected struct CreateContainerOptions"},
      {"{}", "missing field `params`"},
      {R"([["n",null],null])", R"({"params":{"name":"n","platform":null},"config":null})"},
      {R"([null,null])", "invalid type: null, expected struct CreateContainerOptions"},
  });
  check<CommitContainerParams>({
      {R"({"name":"c","options":{}})",
       R"({"name":"c","options":{"repo":null,"tag":null,"comment":null,"author":null,"pause":null}})"},
      {R"({"name":"c"})", "missing field `options`"},
      {R"({"name":"c","options":null})", "invalid type: null, expected struct CommitContainerOptions"},
      {R"({"name":"c","options":["r","t",null,null]})",
       "invalid length 4, expected struct CommitContainerOptions with 5 elements"},
      {"{}", "missing field `name`"},
  });
}

TEST(ContainerParams, ReadLogTunnelAndBackupRecords) {
  check<FetchLogsParams>({
      {R"({"containerId":"c","tail":"100","stdout":false,"stderr":null})",
       R"({"containerId":"c","tail":"100","since":null,"until":null,"timestamps":null,"stdout":false,"stderr":null})"},
      {R"({"containerId":"c","tail":100})", "invalid type: integer `100`, expected a string"},
      {"{}", "missing field `containerId`"},
      {R"(["c",null,null,null,null,null])", "invalid length 6, expected struct FetchLogsParams with 7 elements"},
  });
  check<TunnelTargetsParams>({{R"({"containerId":""})", R"({"containerId":""})"}});
  check<TunnelCloseContainerParams>({{"null", "invalid type: null, expected struct TunnelCloseContainerParams"}});
  check<InspectBackupTargetsParams>({{"{}", "missing field `containerId`"}});
  check<TunnelListParams>({
      {"{}", "missing field `allHosts`"},
      {R"({"allHosts":null})", "invalid type: null, expected a boolean"},
      {R"([false])", R"({"allHosts":false})"},
  });
  check<TunnelCloseParams>({
      {R"({"containerId":"c","hostPort":0})", R"({"containerId":"c","hostIp":null,"hostPort":0})"},
      {R"({"containerId":"c","hostIp":null,"hostPort":65535})", R"({"containerId":"c","hostIp":null,"hostPort":65535})"},
      {R"({"containerId":"c","hostPort":65536})", "invalid value: integer `65536`, expected u16"},
      {R"({"containerId":"c","hostPort":-1})", "invalid value: integer `-1`, expected u16"},
      {R"({"containerId":"c","hostPort":8080.5})", "invalid type: floating point `8080.5`, expected u16"},
      {R"({"containerId":"c","hostPort":"8080"})", "invalid type: string \"8080\", expected u16"},
      {R"({"containerId":"c"})", "missing field `hostPort`"},
      {"{}", "missing field `containerId`"},
      {R"(["c",null,80])", R"({"containerId":"c","hostIp":null,"hostPort":80})"},
      {R"(["c",80])", "invalid type: integer `80`, expected a string"},
  });
  check<PreviewBackupParams>({
      {R"({"archivepath":"/a"})", "missing field `archivePath`"},
      {R"(["/a"])", R"({"archivePath":"/a"})"},
  });
  check<std::vector<TunnelPort>>({
      {R"([{"hostIp":"0.0.0.0","hostPort":80,"containerPort":8080},["",1,2]])",
       R"([{"hostIp":"0.0.0.0","hostPort":80,"containerPort":8080},{"hostIp":"","hostPort":1,"containerPort":2}])"},
      {R"({})", "invalid type: map, expected a sequence"},
      {R"(["x"])", "invalid type: string \"x\", expected struct TunnelPort"},
      {R"([{"hostIp":"h"}])", "missing field `hostPort`"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
