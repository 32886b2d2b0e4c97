/*
 * Checks the readable output as exact text, from the table layout up to the recognition of whole
 * results. Most cases parse a JSON text and compare what print_plain_table makes of it, so spaces
 * at line ends and the missing final newline are part of what is tested. Several inputs fit more
 * than one shape or lack a member, which pins down the order of recognition and the fallback
 * cells. Nothing is written to standard output by the code under test here.
 */
#include "cli/output/print.hpp"

#include <gtest/gtest.h>

#include "cli/output/table.hpp"
#include "cli/output/views.hpp"

namespace tidewharf::cli::output {
namespace {

using nlohmann::json;

// Parses with exceptions on, so a malformed test input fails the test by throwing instead of
// comparing wrong text.
std::string plain(const std::string& text) { return print_plain_table(json::parse(text)); }

TEST(TableLayout, PadsEveryCellToItsColumnInCharacters) {
  // "é" takes two bytes in UTF-8 but one column. The first column is 6 wide, from "abcdef", so "é"
  // gets 5 spaces of padding plus the 2 between columns. Counting bytes would leave it one short.
  EXPECT_EQ(render_table({"NAME", "X"}, {{"é", "long value"}, {"abcdef", ""}}),
            "NAME    X         \n"
            "------  ----------\n"
            "é       long value\n"
            "abcdef            ");
  EXPECT_EQ(render_table({"NAMESPACE"}, {}), "NAMESPACE\n---------");
  // Only the key column is padded, to the 16 characters of "Volume Conflicts"; values end their
  // line without trailing spaces.
  EXPECT_EQ(render_key_values({{"Container", "web"}, {"Volume Conflicts", "-"}}),
            "Container         web\n"
            "Volume Conflicts  -");
}

TEST(OutputModes, CompactJsonAndTheNamespaceTable) {
  const auto value = json::parse(R"({"b":1,"a":"x\ny"})");
  // Members come out sorted by name, as nlohmann::json keeps them by default, and the line break
  // inside the string stays escaped, so the result is one line.
  EXPECT_EQ(json_output_text(value, false), R"({"a":"x\ny","b":1})");
  // The same empty array gives "(empty)" through print_plain_table, as the next test shows.
  EXPECT_EQ(format_json_output(json::array(), true), "NAMESPACE\n---------");
  // "kube-system" is 11 characters long, so the header, the rule and "default" are all brought to
  // that width.
  EXPECT_EQ(format_json_output(json::parse(R"(["default","kube-system"])"), true),
            "NAMESPACE  \n-----------\ndefault    \nkube-system");
  // One element that is no string: the whole array goes the general way.
  EXPECT_EQ(format_json_output(json::parse(R"(["a",1])"), true), "[\n  \"a\",\n  1\n]");
  // Without `pretty`, even an array of strings stays JSON.
  EXPECT_EQ(format_json_output(json::parse(R"(["a"])"), false), R"(["a"])");
}

TEST(KindRecognition, ArraysAndFallbacks) {
  EXPECT_EQ(plain("[]"), "(empty)");
  // A lone string is printed as JSON, with its quotes and escapes, not as bare text.
  EXPECT_EQ(plain(R"("a\"b")"), R"("a\"b")");
  EXPECT_EQ(plain("12"), "12");
  // Container keys and image keys together: the container table comes first.
  EXPECT_EQ(plain(R"([{"id":"0123456789abcdef","names":["/web"],"image":"nginx","state":"running",
                      "status":"Up 1 second","repoTags":[]}])"),
            "CONTAINER ID  NAME  IMAGE  STATE    STATUS     \n"
            "------------  ----  -----  -------  -----------\n"
            "0123456789ab  web   nginx  running  Up 1 second");
  EXPECT_EQ(plain(R"([{"id":"sha","repoTags":["localhost:5000/app"],"size":1536},{"id":"","repoTags":[3]}])"),
            "IMAGE ID  REPOSITORY  TAG       SIZE   \n"
            "--------  ----------  --------  -------\n"
            "sha       localhost   5000/app  1.5 KiB\n"
            "-         <none>      <none>    0 B    ");
  // One element lacking a key of the kind: no kind, indented JSON.
  EXPECT_EQ(plain(R"([{"name":"v","driver":"local","mountpoint":"/m"},{"name":"w"}])"),
            "[\n  {\n    \"driver\": \"local\",\n    \"mountpoint\": \"/m\",\n    \"name\": \"v\"\n  },\n"
            "  {\n    \"name\": \"w\"\n  }\n]");
  // Without `mountpoint` the volume kind, which is tried earlier, does not fit, so the network
  // kind is reached.
  EXPECT_EQ(plain(R"([{"id":"n1","name":"net","driver":"bridge","scope":"local"}])"),
            "NETWORK ID  NAME  DRIVER  SCOPE\n"
            "----------  ----  ------  -----\n"
            "n1          net   bridge  local");
}

// The rows the daemon passes on from the engine keep the engine's member
// names; every table of engine rows reads them as it reads camelCase ones.
TEST(KindRecognition, EngineMemberNames) {
  // Each pair holds the same data under both spellings. The engine side also carries members such
  // as `Ports` or `IPAM` that no column shows, and they must not change the table. The last pair
  // is the disk usage object, where the names inside the lists differ too.
  struct Case {
    const char* engine;
    const char* camel;
  } cases[] = {
      {R"([{"Id":"0123456789abcdef","Names":["/web"],"Image":"nginx","State":"running","Status":"Up","Ports":[]}])",
       R"([{"id":"0123456789abcdef","names":["/web"],"image":"nginx","state":"running","status":"Up"}])"},
      {R"([{"Id":"sha256:0123456789abcdef","RepoTags":["app:1"],"Size":1536}])",
       R"([{"id":"sha256:0123456789abcdef","repoTags":["app:1"],"size":1536}])"},
      {R"([{"Name":"v","Driver":"local","Mountpoint":"/m","Scope":"local","Labels":null}])",
       R"([{"name":"v","driver":"local","mountpoint":"/m","scope":"local"}])"},
      {R"([{"Id":"n1","Name":"net","Driver":"bridge","Scope":"local","IPAM":{}}])",
       R"([{"id":"n1","name":"net","driver":"bridge","scope":"local"}])"},
      {R"({"Images":[{"Size":1024}],"Containers":[{"SizeRootFs":512}],"Volumes":[],"BuildCache":[]})",
       R"({"images":[{"size":1024}],"containers":[{"sizeRootFs":512}],"volumes":[],"buildCache":[]})"},
  };
  for (const auto& c : cases) {
    const auto shown = plain(c.engine);
    EXPECT_EQ(shown, plain(c.camel)) << c.engine;
    // rfind from position 0 can match only at the start, so it gives 0 exactly when the text
    // begins with that bracket. The two checks make sure a table came out and not the JSON
    // fallback.
    EXPECT_NE(shown.rfind("[", 0), 0u) << shown;
    EXPECT_NE(shown.rfind("{", 0), 0u) << shown;
  }
}

// The long case also has `address` and `latencyMs`, which shows that the list check runs before
// the ping check. Its restart count of 2.0 is no JSON integer and therefore reads 0.
TEST(KindRecognition, KubernetesLists) {
  EXPECT_EQ(plain(R"({"items":[],"forbidden":true})"), "(forbidden)");
  EXPECT_EQ(plain(R"({"items":[],"forbidden":false})"), "(empty)");
  // A `forbidden` that is no boolean, or is absent as in the next case, means the object is no
  // list.
  EXPECT_EQ(plain(R"({"items":[],"forbidden":"yes"})"), "{\n  \"forbidden\": \"yes\",\n  \"items\": []\n}");
  EXPECT_EQ(plain(R"({"items":[]})"), "{\n  \"items\": []\n}");
  // Only the first item decides; a later one shows its fallbacks.
  EXPECT_EQ(plain(R"({"forbidden":false,"address":"x","latencyMs":1,"items":[
      {"name":"p","namespace":"d","status":"Running","ready":"1/1","restarts":2.0,"age":"1m"},"junk"]})"),
            "NAME  NAMESPACE  STATUS   READY  RESTARTS  AGE\n"
            "----  ---------  -------  -----  --------  ---\n"
            "p     d          Running  1/1    0         1m \n"
            "-     -          -        -      0         -  ");
  // Left open inside the first item, so that each case can add members before closing the item,
  // the array and the object.
  const std::string daemon_set = R"({"forbidden":false,"items":[{"name":"a","namespace":"n","desired":1,)"
                                 R"("current":1,"ready":1,"age":"1d")";
  const auto header = [](const std::string& text) { return text.substr(0, text.find('\n')); };
  // The added `owner` is all that separates a replica set from a daemon set; the pair of checks
  // fails if the two kinds swap places.
  EXPECT_EQ(header(plain(daemon_set + R"(,"owner":"o"}]})")), "NAME  NAMESPACE  DESIRED  CURRENT  READY  OWNER  AGE");
  EXPECT_EQ(header(plain(daemon_set + "}]}")), "NAME  NAMESPACE  DESIRED  CURRENT  READY  AGE");
  // A null `roleRefKind` still counts as present, so the kind is recognised, and its half of the
  // ROLE cell falls back to "-".
  EXPECT_EQ(plain(R"({"forbidden":false,"items":[{"name":"rb","namespace":"n","roleRefName":"edit",
                      "roleRefKind":null,"subjectsCount":2,"age":"1h"}]})"),
            "NAME  NAMESPACE  ROLE    SUBJECTS  AGE\n"
            "----  ---------  ------  --------  ---\n"
            "rb    n          -/edit  2         1h ");
}

// In the prune case the total of 6 removed appears nowhere in the input: it is 2 + 3 + 1 + 0 + 0
// over the five kinds.
TEST(SummaryViews, SystemInformationUsageAndPing) {
  // 2147483648 bytes are 2 * 1024 * 1024 * 1024, hence "2.0 GiB".
  EXPECT_EQ(plain(R"({"serverVersion":"24.0","containers":3,"containersRunning":1,"containersPaused":0,
                      "containersStopped":2,"images":5,"operatingSystem":"Debian","architecture":"x86_64",
                      "nCPU":8,"memTotal":2147483648})"),
            "Server Version      24.0\n"
            "Containers          3\n"
            "Running Containers  1\n"
            "Paused Containers   0\n"
            "Stopped Containers  2\n"
            "Images              5\n"
            "Operating System    Debian\n"
            "Architecture        x86_64\n"
            "CPUs                8\n"
            "Memory              2.0 GiB");
  // The engine's own names, as the daemon passes them on.
  EXPECT_EQ(plain(R"({"ServerVersion":"24.0","Containers":3,"ContainersRunning":1,"ContainersPaused":0,
                      "ContainersStopped":2,"Images":5,"OperatingSystem":"Debian","Architecture":"x86_64",
                      "NCPU":8,"MemTotal":2147483648})"),
            plain(R"({"serverVersion":"24.0","containers":3,"containersRunning":1,"containersPaused":0,
                      "containersStopped":2,"images":5,"operatingSystem":"Debian","architecture":"x86_64",
                      "nCPU":8,"memTotal":2147483648})"));
  EXPECT_EQ(plain(R"({"images":[],"containers":[],"volumes":[],"buildCache":[]})"),
            "TYPE         COUNT  SIZE\n"
            "-----------  -----  ----\n"
            "Images       0      0 B \n"
            "Containers   0      0 B \n"
            "Volumes      0      0 B \n"
            "Build Cache  0      0 B ");
  // A string for `containers` and null for `volumes` still count as present, so this is shown as
  // disk usage. The images add up to 1024 + 512 = 1536 bytes, or 1.5 KiB.
  EXPECT_NE(plain(R"({"images":[{"size":1024},{"size":512}],"containers":"x","volumes":null,"buildCache":[]})")
                .find("Images       2      1.5 KiB"),
            std::string::npos);
  // A prune's per-kind objects, not disk usage lists.
  EXPECT_EQ(plain(R"({"buildCache":{"count":0,"spaceReclaimed":0},"containers":{"count":2,"spaceReclaimed":2048},)"
                  R"("images":{"count":3,"spaceReclaimed":1024},"networks":{"count":1,"spaceReclaimed":0},)"
                  R"("totalReclaimed":3072,"volumes":{"count":0,"spaceReclaimed":0}})"),
            "TYPE         REMOVED  RECLAIMED\n"
            "-----------  -------  ---------\n"
            "Containers   2        2.0 KiB  \n"
            "Images       3        1.0 KiB  \n"
            "Networks     1        0 B      \n"
            "Volumes      0        0 B      \n"
            "Build Cache  0        0 B      \n"
            "Total        6        3.0 KiB  ");
  // A latency of -1 is shown as "timeout".
  EXPECT_EQ(plain(R"({"address":"192.0.2.1","latencyMs":-1})"),
            "ADDRESS    LATENCY\n"
            "---------  -------\n"
            "192.0.2.1  timeout");
}

TEST(SummaryViews, BackupTargetsAndPreview) {
  // Inside a view, an empty list gives "(empty)" below its title in place of a table with headers
  // only.
  EXPECT_EQ(plain(R"({"volumes":[],"bindMounts":[]})"), "Volumes\n(empty)\n\nBind Mounts\n(empty)");
  // The volumes sit inside the manifest, the bind mounts beside it. The input holds odd values on
  // purpose: a port that is a string is left out, giving "8080,9090", a size of -5 becomes "-",
  // and the empty conflict list becomes "-".
  const auto preview = plain(R"({"manifest":{"containerName":"web","image":"nginx","volumes":[
      {"name":"data","status":"ok","sizeBytes":2048}]},"suggestedName":"web-2","containerNameConflict":true,
      "volumeConflicts":[],"portConflicts":[8080,"x",9090],"bindMounts":[{"index":0,"originalHostPath":"/srv",
      "containerPath":"/data","kind":"directory","hasData":true,"sizeBytes":-5,
      "targetProbe":{"result":"unknown","reason":"timeout"}}]})");
  EXPECT_EQ(preview,
            "Archive\n"
            "Container         web\n"
            "Image             nginx\n"
            "Suggested Name    web-2\n"
            "Name Conflict     true\n"
            "Volume Conflicts  -\n"
            "Port Conflicts    8080,9090\n"
            "\n"
            "Volumes\n"
            "VOLUME  STATUS  SIZE   \n"
            "------  ------  -------\n"
            "data    ok      2.0 KiB\n"
            "\n"
            "Bind Mounts\n"
            "INDEX  HOST PATH  CONTAINER PATH  KIND       DATA  SIZE  TARGET PROBE   \n"
            "-----  ---------  --------------  ---------  ----  ----  ---------------\n"
            "0      /srv       /data           directory  true  -     unknown:timeout");
}

}  // namespace
}  // namespace tidewharf::cli::output
