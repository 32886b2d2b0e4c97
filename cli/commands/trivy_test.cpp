/*
 * Checks the trivy views and frame steps without a daemon. The view tests compare whole strings,
 * so a change of spacing or line breaks fails them. The frame tests parse wire lines into
 * envelopes through frame_of, run a step on them while standard output or standard error is
 * captured, and look at the answer, the text on each stream or the CliError thrown.
 */
#include "cli/commands/trivy.hpp"

#include <gtest/gtest.h>

#include "cli/cli_error.hpp"

namespace tidewharf::cli::commands {
namespace {

using nlohmann::json;

// The second reply holds values of the wrong type: the string "yes" is not a boolean and so reads
// as false, and a null version drops its line just as a missing one does. The absent installed
// flag still gets a line.
TEST(TrivyViews, StatusLinesShowOnlyWhatTheReplyHolds) {
  EXPECT_EQ(trivy_status_view(json::parse(R"({"installed":true,"currentVersion":"0.50.1","latestVersion":"0.51.0",)"
                                          R"("hasUpdate":true,"installPath":"/d/trivy/trivy"})")),
            "Installed:    true\n"
            "Version:      0.50.1\n"
            "Latest:       0.51.0\n"
            "Update avail: true\n"
            "Install path: /d/trivy/trivy\n");
  EXPECT_EQ(trivy_status_view(json::parse(R"({"hasUpdate":"yes","currentVersion":null})")),
            "Installed:    false\n"
            "Update avail: false\n");
}

TEST(TrivyViews, TheReportTableKeepsReportOrder) {
  // Longer than the 48-wide target cell, to show that the name is kept whole and followed by the
  // single separating space.
  const std::string target60(60, 't');
  // Each entry leaves something out: the second vulnerability has no severity, the second result
  // has a number as its target, and the third has no vulnerability array and so must not show up
  // in the table.
  const json report = {
      {"Results",
       {{{"Target", target60},
         {"Vulnerabilities",
          {{{"VulnerabilityID", "CVE-1"}, {"Severity", "HIGH"}, {"PkgName", "zlib"}, {"InstalledVersion", "1.2"}},
           {{"VulnerabilityID", "CVE-2"}, {"PkgName", "musl"}, {"InstalledVersion", "1.0"}}}}},
        {{"Target", 5}, {"Vulnerabilities", {{{"VulnerabilityID", "CVE-3"}, {"Severity", "LOW"}}}}},
        {{"Target", "empty"}}}}};
  // The spaces after CVE-3 are the 27 that fill its 32-wide cell, a separator, the empty 24-wide
  // package cell and another separator. The missing version adds nothing, so the row ends in
  // spaces.
  EXPECT_EQ(trivy_report_view(report),
            "TARGET                                           SEVERITY   ID                               PACKAGE"
            "                  VERSION\n" +
                target60 + " HIGH       CVE-1                            zlib                     1.2\n" + target60 +
                "            CVE-2                            musl                     1.0\n"
                "(unknown target)                                 LOW        CVE-3" + std::string(27 + 1 + 24 + 1, ' ') +
                "\n\n"
                "Total vulnerabilities: 3\n");
  // An empty array and a report that is not an object give the same line, without headings. A
  // result whose vulnerability array is empty keeps the headings and gets the other message.
  EXPECT_EQ(trivy_report_view(json::parse(R"({"Results":[]})")), "(no scan results)\n");
  EXPECT_EQ(trivy_report_view(json::parse("null")), "(no scan results)\n");
  EXPECT_EQ(trivy_report_view(json::parse(R"({"Results":[{"Target":"a","Vulnerabilities":[]}]})")),
            "TARGET                                           SEVERITY   ID                               PACKAGE"
            "                  VERSION\n"
            "(no vulnerabilities found)\n");
}

TEST(TrivyViews, InstallLinesAndWhereTheyGo) {
  using P = ipc::TrivyInstallProgress;
  struct Case {
    P progress;
    std::string text;
    bool to_stdout;
  };
  // Stages without data are built by their index, the same number that trivy_install_line switches
  // on, so a shifted alternative shows up as a wrong text. Only the two installed lines expect
  // standard output.
  const Case cases[] = {
      {P{decltype(P::value)(std::in_place_index<0>)}, "resolving trivy release", false},
      {P{decltype(P::value)(std::in_place_index<1>)}, "downloading trivy checksum", false},
      {P{ipc::TrivyDownloading{1048576, std::nullopt}}, "downloading trivy 1048576 bytes", false},
      {P{ipc::TrivyDownloading{1048576, 2097152}}, "downloading trivy 1048576/2097152 bytes", false},
      {P{decltype(P::value)(std::in_place_index<3>)}, "verifying trivy checksum", false},
      {P{decltype(P::value)(std::in_place_index<4>)}, "extracting trivy", false},
      {P{decltype(P::value)(std::in_place_index<5>)}, "installing trivy", false},
      {P{ipc::TrivyInstalled{"/d/trivy/trivy", std::nullopt}}, "installed /d/trivy/trivy", true},
      {P{ipc::TrivyInstalled{"/d/trivy/trivy", "0.50.1"}}, "installed /d/trivy/trivy (0.50.1)", true},
  };
  for (const auto& c : cases) {
    const auto line = trivy_install_line(c.progress);
    ASSERT_TRUE(line) << c.text;
    EXPECT_EQ(line->text, c.text);
    EXPECT_EQ(line->to_stdout, c.to_stdout) << c.text;
  }
  // A failure has no human line, because the step throws it before asking for one.
  EXPECT_FALSE(trivy_install_line(P{ipc::TrivyFailure{"c", "m", std::nullopt}}));
}

// Goes through the stream's own envelope parser, so the tests also cover how the JSON tags select
// a payload: "kind" for scan frames and "type" for install frames.
template <class P>
stream::Envelope<P> frame_of(const std::string& line) {
  return stream::deserialize_envelope<P>(line);
}

TEST(TrivyFrames, ScanFramesPrintPerModeAndErrorsEndTheCommand) {
  using F = ipc::TrivyScanFrame;
  const auto progress = frame_of<F>(R"({"seq":1,"type":"data","payload":{"kind":"progress","stage":"analyzing","message":"m"}})");
  const auto result = frame_of<F>(R"({"seq":2,"type":"data","payload":{"kind":"result","report":{"Results":[]}}})");
  const auto heartbeat = frame_of<F>(R"({"seq":3,"type":"heartbeat"})");
  const auto end = frame_of<F>(R"({"seq":4,"type":"end"})");
  // The same four frames run in both modes. The answers must not depend on the mode; only the
  // printed text may.
  for (const bool json_mode : {true, false}) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(trivy_scan_step(progress, json_mode), stream::StepAnswer::Continue);
    EXPECT_EQ(trivy_scan_step(heartbeat, json_mode), stream::StepAnswer::Continue);
    EXPECT_EQ(trivy_scan_step(result, json_mode), stream::StepAnswer::Continue);
    EXPECT_EQ(trivy_scan_step(end, json_mode), stream::StepAnswer::Stop);
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // In JSON mode both data frames land on standard output as one line each, progress included,
    // and the heartbeat and end frames leave no trace.
    if (json_mode) {
      EXPECT_EQ(out, R"({"kind":"progress","stage":"analyzing","message":"m"})"
                     "\n"
                     R"({"kind":"result","report":{"Results":[]}})"
                     "\n");
      EXPECT_EQ(err, "");
    } else {
      // Exactly one line feed is expected, which shows that the view's own is dropped before the
      // line is printed.
      EXPECT_EQ(out, "(no scan results)\n");
      EXPECT_EQ(err, "[analyzing] m\n");
    }
  }
  // A failure payload must end the command in either mode with the daemon's code and message, and
  // nothing may reach standard output first.
  for (const bool json_mode : {true, false}) {
    ::testing::internal::CaptureStdout();
    try {
      trivy_scan_step(frame_of<F>(R"({"seq":1,"type":"data","payload":{"kind":"error","code":"trivy_exit_non_zero",)"
                                  R"("message":"trivy exited with status exit code: 1","details":null}})"),
                      json_mode);
      ADD_FAILURE() << "no error";
    } catch (const CliError& e) {
      EXPECT_EQ(e.kind(), CliError::Kind::Daemon);
      EXPECT_EQ(e.code(), "trivy_exit_non_zero");
      EXPECT_EQ(e.message(), "trivy exited with status exit code: 1");
      EXPECT_EQ(e.exit_code(), 1);
    }
    // Fetched after the catch so that the capture is closed on both paths; gtest allows only one
    // capture of standard output at a time.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }
  // An error frame differs from a failure payload: its own code "c" does not become the error's
  // code, which is stream_error instead.
  try {
    trivy_scan_step(frame_of<F>(R"({"seq":9,"type":"error","payload":{"code":"c","message":"m"}})"), true);
    ADD_FAILURE() << "no error";
  } catch (const CliError& e) {
    EXPECT_EQ(e.code(), "stream_error");
  }
}

TEST(TrivyFrames, InstallFramesGoToTheirStreams) {
  using P = ipc::TrivyInstallProgress;
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  // Three frames in text mode: the download line goes to standard error, the dropped frame prints
  // nothing and the completed line goes to standard output. A null total and a null version leave
  // out their parts of the text.
  trivy_install_step(frame_of<P>(R"({"seq":1,"type":"data","payload":{"type":"downloading","bytes":5,"total":null}})"), false);
  trivy_install_step(frame_of<P>(R"({"seq":2,"type":"dropped","payload":{"count":3}})"), false);
  trivy_install_step(frame_of<P>(R"({"seq":3,"type":"data","payload":{"type":"completed","binaryPath":"/t","version":null}})"),
                     false);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "installed /t\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "downloading trivy 5 bytes\n");
  ::testing::internal::CaptureStdout();
  // In text mode this stage would go to standard error; as JSON every data frame that is not a
  // failure goes to standard output.
  trivy_install_step(frame_of<P>(R"({"seq":1,"type":"data","payload":{"type":"verifying"}})"), true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), R"({"type":"verifying"})"
                                                      "\n");
  // The failure is thrown although JSON output is on, and its details object arrives unchanged in
  // the CliError.
  try {
    trivy_install_step(frame_of<P>(R"({"seq":1,"type":"data","payload":{"type":"error","code":"checksum_mismatch",)"
                                   R"("message":"m","details":{"a":1}}})"),
                       true);
    ADD_FAILURE() << "no error";
  } catch (const CliError& e) {
    EXPECT_EQ(e.code(), "checksum_mismatch");
    EXPECT_EQ(e.details(), json::parse(R"({"a":1})"));
  }
}

}  // namespace
}  // namespace tidewharf::cli::commands
