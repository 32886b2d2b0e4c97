// An app deploy from a stored stack template (the install plan, then the
// compose executor's up) beside the same compose project brought up by
// hand from the same prepared files: locally, and on a host over SSH,
// where the hand road is scp of the three files and one ssh ... up -d.
// Both roads run `docker compose` through the compose stand-in, which hands
// it to docker-compose v1; every up starts from nothing (down -v between
// runs, untimed). Prints the median of three runs of each and the ratios.
// Usage: apps_deploy_bench ENGINE_DIR, the test engine's folder /tmp/twe-NAME
// beside the test sshd's /tmp/tws-NAME (see bench/apps_deploy.sh).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <SQLiteCpp/Database.h>

#include "core/apps/app_files.hpp"
#include "core/apps/compose_executor.hpp"
#include "core/apps/content_hash.hpp"
#include "core/apps/install_plan.hpp"
#include "core/apps/installed_apps.hpp"
#include "core/apps/template_store.hpp"
#include "core/db/baseline.hpp"
#include "core/db/pragmas.hpp"
#include "forward/remote_command.hpp"
#include "forward/session.hpp"
#include "testing/async.hpp"
#include "testing/compose_docker.hpp"
#include "testing/paths.hpp"
#include "testing/private_sshd.hpp"
#include "testing/test_engine.hpp"
#include "testing/test_sshd.hpp"

namespace {

namespace fs = std::filesystem;
namespace apps = tidewharf::core::apps;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 3;
const std::string kProject = "twbench";

std::string quoted(const std::string& text) { return apps::shell_single_quote(text); }

void must(const std::string& line) {
  if (std::system((line + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + line);
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string compose_line(const std::string& verb) {
  return "docker compose --env-file .env -f base.yml -f tidewharf.override.yml -p " + kProject + " " + verb;
}

// A catalogue of one stack template: a container of the test image with a
// named volume and the project's managed network.
void store_template(SQLite::Database& db) {
  apps::upsert_template_source(db, apps::TemplateSource{.id = "src", .name = "Bench", .kind = "external",
                                                         .url = "https://bench.invalid/t.json",
                                                         .format = "portainer-v2"});
  apps::NewSourceTemplate stack;
  stack.id = "t-bench";
  stack.external_id = "bench";
  stack.kind = "stack";
  stack.name = "Bench";
  stack.config = {.kind = "stack"};
  stack.compose_content = std::string("services:\n  app:\n    image: ") + tidewharf::testing::kTestImage +
                          "\n    command: [\"sleep\", \"3600\"]\n    environment:\n      - GREETING=${GREETING}\n"
                          "    volumes:\n      - data:/data\nvolumes:\n  data: {}\n";
  stack.content_hash = apps::compute_template_content_hash(stack.config);
  stack.raw = nlohmann::json::object();
  apps::replace_source_templates(db, "src", {stack}, std::nullopt, std::nullopt);
}

apps::AppComposeContext plan_context(SQLite::Database& db, const std::string& host_id) {
  tidewharf::ipc::DeployConfigInput input;
  input.env = {{"GREETING", "hello"}, {"EXTRA", "1"}};
  input.network_mode = "managed";
  auto outcome = apps::plan_app_install(db, "t-bench", host_id, kProject, input);
  const auto& plan = std::get<apps::AppInstallPlan>(outcome);
  return {.host_id = host_id,
          .project_name = plan.project_name,
          .compose_yaml = plan.compose_text,
          .override_yaml = plan.override_text,
          .apps_data_root = plan.apps_data_root,
          .env = plan.variables};
}

// The runs of both roads, alternating which goes first, so neither always
// follows the other.
template <class Ours, class Hand>
void alternate(Ours& our_run, Hand& hand_run) {
  for (int run = 0; run < kRuns; ++run) {
    if (run % 2 == 0) {
      our_run();
      hand_run();
    } else {
      hand_run();
      our_run();
    }
  }
}

void report(const std::string& road, const std::vector<double>& ours, const std::vector<double>& hand,
            double target) {
  const double o = median(ours), h = median(hand);
  std::printf("%s deploy: ours %.0f ms, by hand %.0f ms (medians of %d), ratio %.2f (target <= %.1f)\n",
              road.c_str(), o, h, kRuns, o / h, target);
  std::printf("  runs ours:");
  for (double v : ours) std::printf(" %.0f", v);
  std::printf("; by hand:");
  for (double v : hand) std::printf(" %.0f", v);
  std::printf("\n");
}

void local_road(SQLite::Database& db, const std::string& socket, const fs::path& work) {
  apps::LocalComposeTarget target{tidewharf::core::host_resolver::DockerClient::local("LOCALHOST", socket), {},
                                  work / "app-files"};
  target.engine.detected_kind = tidewharf::core::host_resolver::RuntimeKind::Docker;
  const fs::path dir = apps::local_app_dir(target.apps_files_root, "LOCALHOST", kProject);
  const std::string in_dir = "cd " + quoted(dir.string()) + " && DOCKER_HOST=" + quoted("unix://" + socket) + " ";
  std::vector<double> ours, hand, planning;
  auto our_run = [&] {
    const auto start = Clock::now();
    const auto context = plan_context(db, "LOCALHOST");
    planning.push_back(ms_since(start));
    tidewharf::testing::run_async(apps::run_app_compose(target, context, apps::AppComposeAction::Up));
    ours.push_back(ms_since(start));
    must(in_dir + compose_line("down -v"));
  };
  auto hand_run = [&] {
    const auto start = Clock::now();
    must(in_dir + compose_line("up -d"));
    hand.push_back(ms_since(start));
    must(in_dir + compose_line("down -v"));
  };
  // The files by-hand runs use are the ones a first deploy wrote.
  our_run();
  ours.clear();
  planning.clear();
  alternate(our_run, hand_run);
  report("local", ours, hand, 1.2);
  std::printf("  of ours, the install plan: median %.1f ms\n", median(planning));
}

void remote_road(SQLite::Database& db, const tidewharf::testing::TestSshd& sshd, const std::string& stand_in_dir,
                 const fs::path& work) {
  // The user's commands find the stand-in first and reach the remote engine.
  const tidewharf::testing::PrivateSshd server(
      sshd, {"host_ed25519"},
      {"SetEnv PATH=" + stand_in_dir + ":/usr/local/bin:/usr/bin:/bin DOCKER_HOST=unix://" + sshd.remote_socket});
  const auto pin = sshd.host_key("host_ed25519");
  const tidewharf::forward::HostKey host_key{pin.first, pin.second};
  tidewharf::ipc::RemoteClientConfig config;
  config.username = sshd.user;
  config.address = "127.0.0.1";
  config.port = server.port();
  config.auth = tidewharf::ipc::Authentication::public_key(sshd.private_key("client_ed25519"));
  const std::string root = (sshd.dir / "home" / "apps").string();
  const std::string dir = apps::remote_app_dir(root, kProject);
  const std::string ssh_options = "-i " + quoted((sshd.dir / "client_ed25519").string()) +
                                  " -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null -o LogLevel=ERROR";
  const std::string login = sshd.user + "@127.0.0.1";
  const std::string ssh = "ssh " + ssh_options + " -p " + std::to_string(server.port()) + " " + login + " ";
  auto remote = [&](const std::string& command) { must(ssh + quoted(command)); };

  // The hand road's files: the ones our run wrote, copied once beforehand.
  const fs::path prepared = work / "prepared";
  fs::create_directories(prepared);
  {
    const auto context = plan_context(db, "remote");
    std::ofstream(prepared / "base.yml") << context.compose_yaml;
    std::ofstream(prepared / "tidewharf.override.yml") << context.override_yaml;
    std::ofstream env(prepared / ".env");
    for (const auto& [name, value] : context.env) env << name << "=" << value << "\n";
  }
  const std::string hand_dir = root + "/by-hand";
  remote("mkdir -p " + quoted(hand_dir));

  std::vector<double> ours, hand;
  auto our_run = [&] {
    const auto start = Clock::now();
    {
      // A deploy opens its own session, checks the host, writes and runs.
      const auto session = tidewharf::forward::connect_ssh_session(
          host_key, config, "bench");
      tidewharf::forward::SessionCommandRunner runner(session);
      const auto context = plan_context(db, "remote");
      apps::preflight_remote_app_compose(runner, context);
      apps::run_remote_app_compose(runner, context, apps::AppComposeAction::Up);
    }
    ours.push_back(ms_since(start));
    remote("cd " + quoted(dir) + " && " + compose_line("down -v"));
  };
  auto hand_run = [&] {
    const auto start = Clock::now();
    must("scp -q " + ssh_options + " -P " + std::to_string(server.port()) + " " +
         quoted((prepared / "base.yml").string()) + " " + quoted((prepared / "tidewharf.override.yml").string()) +
         " " + quoted((prepared / ".env").string()) + " " + login + ":" + quoted(hand_dir + "/"));
    remote("cd " + quoted(hand_dir) + " && " + compose_line("up -d"));
    hand.push_back(ms_since(start));
    remote("cd " + quoted(hand_dir) + " && " + compose_line("down -v"));
  };
  // One unmeasured deploy: the server's first login costs more.
  our_run();
  ours.clear();
  alternate(our_run, hand_run);
  report("remote", ours, hand, 1.5);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: apps_deploy_bench ENGINE_DIR\n";
    return 2;
  }
  try {
    ::setenv("TIDEWHARF_TEST_ENGINE_DIR", argv[1], 1);
    std::string why;
    const auto engine = tidewharf::testing::test_engine(&why);
    if (!engine) throw std::runtime_error("test engine unavailable: " + why);
    const std::string socket = engine->socket_path;
    const tidewharf::testing::TempDir work("tw-apps-deploy-bench");
    tidewharf::core::db::run_db_migrations(work / "tidewharf.db");
    SQLite::Database db = tidewharf::core::db::open_database(work / "tidewharf.db");
    store_template(db);
    apps::upsert_host_app_settings(db, "LOCALHOST", (work / "appdata").string(), true);

    // The stand-in, open to the remote user too (it logs beside itself).
    tidewharf::testing::ScriptedDocker docker({{"mode", "forward"}});
    ::chmod(docker.folder().c_str(), 0777);
    ::chmod(docker.program().c_str(), 0755);
    ::setenv("PATH", docker.path_with_stand_in().c_str(), 1);

    local_road(db, socket, work.path());
    // The remote user's calls append to the stand-in's log as well.
    docker.clear_calls();
    std::ofstream(docker.folder() / "calls.jsonl").close();
    ::chmod((docker.folder() / "calls.jsonl").c_str(), 0666);

    const auto sshd = tidewharf::testing::test_sshd(&why);
    if (!sshd) throw std::runtime_error("test sshd unavailable: " + why);
    must("docker -H " + quoted("unix://" + sshd->remote_socket) + " tag tidewharf-remote:latest " +
         tidewharf::testing::kTestImage);
    must("mkdir -p " + quoted((sshd->dir / "home" / "apps").string()) + " && chown " + sshd->user + " " +
         quoted((sshd->dir / "home" / "apps").string()));
    apps::upsert_host_app_settings(db, "remote", (sshd->dir / "home" / "apps").string(), true);
    remote_road(db, *sshd, docker.folder().string(), work.path());
  } catch (const std::exception& e) {
    std::cerr << "apps_deploy_bench: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
