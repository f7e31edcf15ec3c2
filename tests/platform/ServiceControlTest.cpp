// The collector's state as systemctl shows it, and what the monitor makes of each; systemctl
// missing, and a systemctl that does not come back, ended after its bounded wait.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <csignal>

#include "Files.h"
#include "QtFiles.h"
#include "ServiceControl.h"
#include "WaitFor.h"

using namespace lw;
using namespace lw::test;

// Each case pairs text that `systemctl show` could print with the state serviceStateFromShow must
// return. The state follows ActiveState: reloading counts as Running, activating (even
// auto-restart) counts as StartPending, and failed counts as Stopped. A LoadState of not-found
// overrides ActiveState and gives Unknown. CRLF line ends read like LF. Empty output, an empty
// value, and keys that only contain ActiveState as a prefix or suffix all give Unknown, so the key
// must match whole. An unlisted value such as maintenance gives Other.
TEST(ServiceControl, StateFromTheOutputOfShow) {
    struct Case {
        const char* output;
        ServiceState state;
    } cases[] = {
        {"LoadState=loaded\nActiveState=active\nSubState=running\n", ServiceState::Running},
        {"LoadState=loaded\nActiveState=reloading\nSubState=reload\n", ServiceState::Running},
        {"LoadState=loaded\nActiveState=inactive\nSubState=dead\n", ServiceState::Stopped},
        // A unit that failed can be started again.
        {"LoadState=loaded\nActiveState=failed\nSubState=failed\n", ServiceState::Stopped},
        {"LoadState=loaded\nActiveState=activating\nSubState=start\n", ServiceState::StartPending},
        {"LoadState=loaded\nActiveState=activating\nSubState=auto-restart\n",
         ServiceState::StartPending},
        {"LoadState=loaded\nActiveState=deactivating\nSubState=stop-sigterm\n",
         ServiceState::StopPending},
        // systemd shows a unit it does not know as inactive: it is not installed.
        {"LoadState=not-found\nActiveState=inactive\nSubState=dead\n", ServiceState::Unknown},
        {"LoadState=loaded\r\nActiveState=active\r\nSubState=running\r\n", ServiceState::Running},
        {"ActiveState=maintenance\n", ServiceState::Other},
        {"", ServiceState::Unknown},
        {"ActiveState=\n", ServiceState::Unknown},
        {"XActiveState=active\nActiveStateX=active\n", ServiceState::Unknown},
    };
    // The output is streamed on failure so the report names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(serviceStateFromShow(c.output), c.state) << c.output;
}

namespace {

// A SystemctlServiceControl that runs `systemctl` in place of systemctl, with what it reported.
class SystemctlRun : public ::testing::Test {
protected:
    // Removes the override so a later test does not run this test's program.
    void TearDown() override { qunsetenv("OSTREL_SYSTEMCTL"); }

    // Points OSTREL_SYSTEMCTL at the given program, then builds the control for the unit. It
    // records every reported state and every finished command's message, in order, for the tests
    // to poll with waitFor.
    void start(const QString& systemctl, SystemctlServiceControl::Timeouts timeouts) {
        qputenv("OSTREL_SYSTEMCTL", QFile::encodeName(systemctl));
        control =
            std::make_unique<SystemctlServiceControl>(QStringLiteral("OstrelService1"), timeouts);
        QObject::connect(control.get(), &ServiceControl::stateReported,
                         [this](ServiceState s) { states.push_back(s); });
        QObject::connect(control.get(), &ServiceControl::commandFinished,
                         [this](const QString& e) { errors.push_back(e); });
    }
    // A path inside this test's temporary folder; the file need not exist.
    QString inDir(const char* name) const { return QString::fromStdString((dir / name).string()); }

    TempDir dir{"servicecontrol"};
    std::unique_ptr<SystemctlServiceControl> control;
    std::vector<ServiceState> states;
    std::vector<QString> errors;
};

// With a program path that does not exist, a query reports Unknown exactly once. Start and stop
// are both accepted, yet each finishes with a message saying it could not be started, and no
// command stays marked as running.
TEST_F(SystemctlRun, WithoutSystemctlTheStateIsUnknownAndAStartOrStopSaysWhy) {
    start(inDir("no-systemctl"), {});
    control->queryState();
    ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector{ServiceState::Unknown});

    // Start runs first, then stop; errors is cleared each time so errors[0] belongs to that
    // command.
    for (const bool stop : {false, true}) {
        errors.clear();
        ASSERT_TRUE(stop ? control->stopService() : control->startService());
        ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
        EXPECT_TRUE(errors[0].contains("could not be started")) << errors[0].toStdString();
        EXPECT_FALSE(control->commandRunning()) << "the next command may go";
    }
}

TEST_F(SystemctlRun, ACommandThatDoesNotComeBackIsEndedAfterItsWait) {
    // It notes its process number, then waits for ever.
    const QString systemctl = inDir("systemctl");
    // The shell writes its own process number beside itself, and `exec` makes sleep take over that
    // same number, so the final check probes the sleeper itself.
    writeFile(systemctl, "#!/bin/sh\necho $$ > \"$0.pid\"\nexec sleep 600\n");
    ::chmod(QFile::encodeName(systemctl).constData(), 0755);
    // Both limits are 300 ms while sleep lasts 600 s, so only the timeout can end either run.
    start(systemctl, {.queryMs = 300, .commandMs = 300});

    control->queryState();
    // The hanging query is cut off and reported as Unknown.
    ASSERT_TRUE(waitFor([&] { return !states.empty(); }));
    EXPECT_EQ(states, std::vector{ServiceState::Unknown});

    ASSERT_TRUE(control->startService());
    EXPECT_TRUE(control->commandRunning());
    // A second command is refused while the first is still running.
    EXPECT_FALSE(control->stopService()) << "one command at a time";
    ASSERT_TRUE(waitFor([&] { return !errors.empty(); }));
    EXPECT_TRUE(errors[0].startsWith(systemctl + " start OstrelService1 did not finish within"))
        << errors[0].toStdString();
    EXPECT_FALSE(control->commandRunning());
    const pid_t pid = readText(systemctl + ".pid").trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Signal 0 only probes whether the process exists; a nonzero result means the timed-out
    // program was ended and not left running.
    EXPECT_TRUE(waitFor([&] { return ::kill(pid, 0) != 0; })) << "the waiting systemctl is gone";
}

} // namespace

// The application object exists before any test runs, so the QObject-based control always has one.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
