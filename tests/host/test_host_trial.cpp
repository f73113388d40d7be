// The real-host trial (scripts/ardour-trial/run.sh) judged with a stand-in
// host (tests/fixtures/host-trial): every step prints its done line and the
// renders match, so only the way the host ends decides. A host that dies
// after a done line (a crash while it unloads the plug-in or exits) must fail
// the trial, whether gdb traces the host or not; a host that exits cleanly
// after every step must pass it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TempFolder.h"

namespace {

const std::string k_standins = QV_FIXTURES_DIR "/host-trial";
const std::string k_trial = QV_FIXTURES_DIR "/../../scripts/ardour-trial/run.sh";

struct Case
{
    const char* what;
    const char* die;    // the step after whose done line the host dies ("" for none)
    const char* signal; // the signal it dies on
    int status;         // the trial's exit status
    const char* report; // what the trial says of it
};

// Runs the VST3 trial on an empty folder with the stand-ins and checks each case.
void expectTrials(bool gdb, const Case* cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        qv_test::TempFolder folder("qv_trial_");
        const std::string plugins = folder.makeFolder("plugins");
        const std::string log = folder.file("trial.log");
        const std::string path = (gdb ? "" : k_standins + "/nogdb:") + k_standins + "/bin:" + std::getenv("PATH");
        const std::string command = "env PATH='" + path + "' TMPDIR='" + folder.path() + "' QV_TRIAL_HOST_LIB='" +
                                    k_standins + "/lib' QV_STANDIN_DIE='" + c.die + "' QV_STANDIN_SIGNAL='" + c.signal +
                                    "' bash '" + k_trial + "' vst3 '" + plugins + "' > '" + log + "' 2>&1 < /dev/null";
        const int status = std::system(command.c_str());
        std::stringstream output;
        output << std::ifstream(log).rdbuf();
        ASSERT_TRUE(WIFEXITED(status)) << output.str();
        EXPECT_EQ(WEXITSTATUS(status), c.status) << output.str();
        EXPECT_NE(output.str().find(c.report), std::string::npos) << output.str();
    }
}

} // namespace

TEST(HostTrial, UnderGdbAHostThatDiesAfterAStepsDoneLineFailsTheTrial)
{
    if (std::system("gdb -q -nx -batch -return-child-result -ex run --args /bin/sh -c 'exit 7' > /dev/null 2>&1") !=
        7 << 8)
        GTEST_SKIP() << "gdb cannot trace a program here";
    const Case cases[] = {
        {"a clean exit after every step", "", "SEGV", 0,
         "vst3 VellumcrestKT: scanner found 1, plays and identical after reload: yes, host value follows a learned "
         "controller: yes, host ended cleanly after every step: yes"},
        {"a crash after the save's done line", "save-Vellumcrest", "SEGV", 1,
         "vst3 Vellumcrest save: the host died; the end of its log and its backtraces:"},
    };
    expectTrials(true, cases, std::size(cases));
}

TEST(HostTrial, WithoutGdbAHostThatDiesAfterAStepsDoneLineFailsTheTrial)
{
    const Case cases[] = {
        {"an abort after the reload's done line", "load-VellumcrestR9", "ABRT", 1,
         "vst3 VellumcrestR9 load: the host died on signal 6"},
        {"a crash when the warm-up ends", "warmup", "SEGV", 1, "vst3 warmup: the host died on signal 11"},
    };
    expectTrials(false, cases, std::size(cases));
}
