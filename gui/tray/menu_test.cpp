// The tray menu over the recording shell: which records rebuild the menu,
// which rewrite status lines in place, which change nothing, and what a
// failure leaves behind.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gui/tray/menu.hpp"
#include "gui/tray/tray.hpp"
#include "testing/recording_app_handle.hpp"

namespace tidewharf::gui::tray {
namespace {

using testing::RecordingAppHandle;

// The base record of these tests. Its counts and usage texts reappear in kEnglishCounts and
// kResources, so a change here must be made there too.
ipc::TrayMenuData docker_01_record() {
  ipc::TrayMenuData d;
  d.containers = {{"c1", "web"}, {"c2", "db"}};
  d.running_count = 3;
  d.total_count = 5;
  d.cpu_usage = "12.5%";
  d.memory_usage = "1.2 GB";
  d.hosts = {{"h1", "docker-01"}};
  d.active_host_id = "h1";
  d.active_host_name = "docker-01";
  d.language = "en";
  d.connected = true;
  d.tray_style = "default";
  return d;
}

// A recorded line reads id|text|enabled, with "-" for a separator. The three status lines end in 0
// because they only inform and cannot be chosen. Their texts are the only parts a test passes in.
std::vector<std::string> english_menu(const std::string& connection, const std::string& containers,
                                      const std::string& resources) {
  return {"show_hide|Show/Hide Window|1", "-", "status_connection|" + connection + "|0",
          "status_containers|" + containers + "|0", "status_resources|" + resources + "|0", "-",
          "spotlight|Open Spotlight|1", "settings|Settings|1", "-", "quit|Quit|1"};
}

// Same identifiers and order as the English menu; only the texts differ.
std::vector<std::string> chinese_menu(const std::string& connection, const std::string& containers,
                                      const std::string& resources) {
  return {"show_hide|显示/隐藏窗口|1", "-", "status_connection|" + connection + "|0",
          "status_containers|" + containers + "|0", "status_resources|" + resources + "|0", "-",
          "spotlight|打开 Spotlight|1", "settings|设置|1", "-", "quit|退出|1"};
}

const std::string kEnglishCounts = "Containers: 3 running / 5 total";
const std::string kResources = "CPU: 12.5%  |  Memory: 1.2 GB";

class TrayMenuTest : public ::testing::Test {
 protected:
  // Stands in for the menu the program makes at set-up. A menu given with the spec does not add to
  // menus_set(), so the first record's menu counts as 1.
  void SetUp() override {
    auto menu = app_.new_tray_menu();
    menu->append_item("show_hide", "Show/Hide Window", true);
    shell::TraySpec spec;
    spec.id = kTrayId;
    spec.menu = menu;
    app_.create_tray(std::move(spec));
  }
  // Looked up by identifier at each call, and lines() reads the menu the tray holds at that
  // moment, so a rebuilt menu is seen without further work.
  std::shared_ptr<testing::RecordingTray> tray() { return app_.tray(kTrayId); }
  std::vector<std::string> lines() { return tray()->menu()->lines(); }

  RecordingAppHandle app_{std::nullopt, std::nullopt};
  // Carries what one update leaves for the next to compare with. GoogleTest makes a new fixture
  // for each test, so every test starts with no menu built.
  TrayMenuState state_;
};

// One record after another, as the front-end would send them: each step
// changes the previous record and says whether the menu is built again and
// how it reads afterwards.
TEST_F(TrayMenuTest, EachChangeRebuildsRefreshesOrLeavesTheMenu) {
  struct Step {
    const char* what;
    std::function<void(ipc::TrayMenuData&)> change;
    bool rebuilt;
    std::vector<std::string> menu;
  };
  // Steps add up: the 40% set in the third one is still expected in the last, so adding, removing
  // or moving a step alters what the later ones must show.
  const std::vector<Step> steps = {
      {"the first record builds the menu", [](ipc::TrayMenuData&) {}, true,
       english_menu("docker-01", kEnglishCounts, kResources)},
      {"the same record again changes nothing", [](ipc::TrayMenuData&) {}, false,
       english_menu("docker-01", kEnglishCounts, kResources)},
      {"a new CPU figure rewrites the resources line only", [](ipc::TrayMenuData& d) { d.cpu_usage = "40%"; },
       false, english_menu("docker-01", kEnglishCounts, "CPU: 40%  |  Memory: 1.2 GB")},
      {"hosts, containers and the active host's id touch no line",
       [](ipc::TrayMenuData& d) {
         d.hosts.push_back({"h2", "docker-02"});
         d.containers.pop_back();
         // The id moves to h2 while the name stays docker-01, and the expected line stays too: the
         // connection line follows the name, not the id.
         d.active_host_id = "h2";
       },
       false, english_menu("docker-01", kEnglishCounts, "CPU: 40%  |  Memory: 1.2 GB")},
      {"a lost connection is rewritten with the bullet", [](ipc::TrayMenuData& d) { d.connected = false; }, false,
       english_menu("● Disconnected", kEnglishCounts, "CPU: 40%  |  Memory: 1.2 GB")},
      {"a new connection is rewritten with the connected word",
       [](ipc::TrayMenuData& d) {
         // The connection line has two forms: a rewrite in place gives "● Connected: docker-02",
         // while the rebuild in the next step gives plain "docker-02".
         d.connected = true;
         d.active_host_name = "docker-02";
       },
       false, english_menu("● Connected: docker-02", kEnglishCounts, "CPU: 40%  |  Memory: 1.2 GB")},
      {"a new style builds the same menu afresh", [](ipc::TrayMenuData& d) { d.tray_style = "compact"; }, true,
       english_menu("docker-02", kEnglishCounts, "CPU: 40%  |  Memory: 1.2 GB")},
      {"Chinese builds the menu in Chinese", [](ipc::TrayMenuData& d) { d.language = "zh"; }, true,
       chinese_menu("docker-02", "容器: 3 运行中 / 5 总计", "CPU: 40%  |  内存: 1.2 GB")},
      {"new counts are rewritten in Chinese",
       [](ipc::TrayMenuData& d) {
         // Two status lines change in a single record and still need no rebuild.
         d.running_count = 4;
         d.connected = false;
       },
       false, chinese_menu("● 未连接", "容器: 4 运行中 / 5 总计", "CPU: 40%  |  内存: 1.2 GB")},
      {"zh-CN is English", [](ipc::TrayMenuData& d) { d.language = "zh-CN"; }, true,
       english_menu("Disconnected", "Containers: 4 running / 5 total", "CPU: 40%  |  Memory: 1.2 GB")},
      {"ZH is English", [](ipc::TrayMenuData& d) { d.language = "ZH"; }, true,
       english_menu("Disconnected", "Containers: 4 running / 5 total", "CPU: 40%  |  Memory: 1.2 GB")},
  };
  ipc::TrayMenuData record = docker_01_record();
  // Running total of rebuilds. Steps 1, 7, 8, 10 and 11 rebuild, so it ends at 5.
  int menus = 0;
  for (const Step& step : steps) {
    step.change(record);
    update_tray_menu(app_, record, state_);
    if (step.rebuilt) ++menus;
    // Comparing the exact total catches a needless rebuild as well as a missing one, even when
    // both menus would read the same, as they do for zh-CN followed by ZH.
    EXPECT_EQ(tray()->menus_set(), menus) << step.what;
    EXPECT_EQ(lines(), step.menu) << step.what;
  }
}

TEST_F(TrayMenuTest, AMenuTheTrayRefusesLeavesTheRecordToCompareWith) {
  ipc::TrayMenuData record = docker_01_record();
  update_tray_menu(app_, record, state_);
  const auto english = lines();
  // A new language forces a rebuild, which is the path that hands the tray a menu it can refuse.
  record.language = "zh";
  tray()->fail_set_menu(true);
  EXPECT_THROW(update_tray_menu(app_, record, state_), shell::ShellError);
  EXPECT_EQ(lines(), english);
  // The record that failed was not remembered, so it is no repeat.
  tray()->fail_set_menu(false);
  // Had the failed record been remembered, this call would count as a repeat and the total would
  // stay at 1. The refused attempt itself is not counted.
  update_tray_menu(app_, record, state_);
  EXPECT_EQ(tray()->menus_set(), 2);
  EXPECT_EQ(lines()[0], "show_hide|显示/隐藏窗口|1");
}

// No tray is created here, so the update has nowhere to put its menu.
TEST(TrayMenuWithoutTray, TheRecordIsKeptAndItsLinesStayWritable) {
  RecordingAppHandle app(std::nullopt, std::nullopt);
  TrayMenuState state;
  ipc::TrayMenuData record = docker_01_record();
  update_tray_menu(app, record, state);
  // Neither change calls for a rebuild, so the second call takes the rewriting path.
  record.cpu_usage = "1%";
  record.running_count = 0;
  // The built menu went nowhere; its status items are still rewritten
  // without fault.
  EXPECT_NO_THROW(update_tray_menu(app, record, state));
  EXPECT_EQ(app.tray(kTrayId), nullptr);
}

// Calls the refresh directly with a fresh state. The records differ in CPU usage, so there is a
// line to rewrite but no item yet to write it to.
TEST(TrayStatusRefresh, NothingBeforeAMenuWasBuilt) {
  TrayMenuState state;
  ipc::TrayMenuData before = docker_01_record();
  ipc::TrayMenuData after = before;
  after.cpu_usage = "99%";
  EXPECT_NO_THROW(refresh_tray_status_items(before, after, state));
}

}  // namespace
}  // namespace tidewharf::gui::tray
