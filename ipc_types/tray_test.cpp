/*
 * Checks which JSON texts are accepted as the tray's menu data, what they are written back as, and
 * the exact message for each refusal. Most cases start from one complete object and vary only its
 * tail, so a failure points at the member under test.
 */
#include <gtest/gtest.h>

#include "ipc_types/read_cases.hpp"
#include "ipc_types/tray.hpp"

namespace tidewharf::ipc {
namespace {

// The front-end's record with one container and one host; `last` replaces
// the final member.
std::string tray_object(const std::string& last = R"("trayStyle":"default")") {
  // The text of `last` is pasted in before the closing brace, so it may hold several members, or
  // leave trayStyle out by naming another key.
  return R"({"containers":[{"id":"c1","name":"web"}],"runningCount":3,"totalCount":5,"cpuUsage":"12.5%",)"
         R"("memoryUsage":"1.2 GB","hosts":[{"id":"h1","name":"docker-01"}],"activeHostId":"h1",)"
         R"("activeHostName":"docker-01","language":"en","connected":true,)" +
         last + "}";
}

// Equals tray_object() with its default tail; object and array inputs alike must be written back
// as this object form.
const std::string kWritten =
    R"({"containers":[{"id":"c1","name":"web"}],"runningCount":3,"totalCount":5,"cpuUsage":"12.5%",)"
    R"("memoryUsage":"1.2 GB","hosts":[{"id":"h1","name":"docker-01"}],"activeHostId":"h1",)"
    R"("activeHostName":"docker-01","language":"en","connected":true,"trayStyle":"default"})";

TEST(TrayMenuDataRecord, ObjectAndArrayFormsAndRefusals) {
  // The three number cases repeat a key that tray_object already gave. Here the later value is the
  // one judged, so the message is about the number and not about a duplicate. 4294967296 is one
  // above the u32 maximum. The array form needs all 11 values in field order; the ten-value case
  // stops before trayStyle.
  testing::check<TrayMenuData>({
      {tray_object(), kWritten},
      // Unknown keys are ignored, in the record and in its elements.
      {tray_object(R"("trayStyle":"default","extra":1)"), kWritten},
      {R"([[["c1","web"]],3,5,"12.5%","1.2 GB",[["h1","docker-01"]],"h1","docker-01","en",true,"default"])",
       kWritten},
      {R"({"containers":[{"id":"c1","name":"web","image":"x"}],"runningCount":3,"totalCount":5,"cpuUsage":"12.5%",)"
       R"("memoryUsage":"1.2 GB","hosts":[["h1","docker-01"]],"activeHostId":"h1","activeHostName":"docker-01",)"
       R"("language":"en","connected":true,"trayStyle":"default"})",
       kWritten},
      {tray_object(R"("trayStyle":"default","runningCount":-1)"), "invalid value: integer `-1`, expected u32"},
      {tray_object(R"("trayStyle":"default","totalCount":1.5)"),
       "invalid type: floating point `1.5`, expected u32"},
      {tray_object(R"("trayStyle":"default","totalCount":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {tray_object(R"("trayStyle":null)"), "invalid type: null, expected a string"},
      {tray_object(R"("trayStyle":7)"), "invalid type: integer `7`, expected a string"},
      {tray_object(R"("unused":0)"), "missing field `trayStyle`"},
      {R"({"containers":[{"id":"c1"}]})", "missing field `name`"},
      {R"([[],3,5,"a","b",[],"h1","docker-01","en",true])", "invalid length 10, expected struct TrayMenuData with 11 elements"},
      {"null", "invalid type: null, expected struct TrayMenuData"},
  });
}

TEST(TrayMenuDataRecord, TextFormRefusesADuplicateKey) {
  // Reading straight from the text notices the second language key; column 270 is that key's
  // closing quote.
  testing::check_direct<TrayMenuData>({
      {tray_object(), kWritten},
      {tray_object(R"("trayStyle":"default","language":"zh")"), "at [] duplicate field `language` at line 1 column 270"},
  });
}

}  // namespace
}  // namespace tidewharf::ipc
