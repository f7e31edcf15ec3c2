// The scheduled pass and the alarm report through a real SMTP server, with an injected clock:
// which rows get mail, what is recorded and saved, and what a failure leaves behind.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QTemporaryDir>

#include <algorithm>

#include "AlarmReport.h"
#include "DateTime.h"
#include "FileDate.h"
#include "RecordingLog.h"
#include "ReportMailer.h"
#include "ScheduleRules.h"
#include "SmtpServer.h"
#include "WaitFor.h"

using namespace lw;
using namespace lw::test;

namespace {

const Formats kUS = Formats::enUS();

// Stands in for the application around the mailer. Its flags steer what the mailer may do and what
// the live report yields. Each callback appends a short string to events, so a test can compare
// the whole sequence of outcomes at once.
class Hooks final : public ReportMailerHooks {
public:
    bool mayMail() const override { return allowed; }
    SmtpSettings mailSettings() override { return settings; }
    // Throwing here stands for a live report that cannot be built. The no-report test expects this
    // exact text as the failure's error.
    LiveReportBodies liveReport(double) override {
        if (noReport)
            throw std::runtime_error("LiveData.txt cannot be examined");
        return {"Report\r", "<HTML>Report</HTML>"};
    }
    void reportSent(const std::string& a) override { events.push_back("sent " + a); }
    void alarmSent(const std::string& a) override { events.push_back("alarm " + a); }
    // Folds a failure into one string: the alarm prefix, then the address (possibly empty), then "
    // unreachable" when the server could not be reached, then the alarm error text when one is
    // given.
    void mailFailed(const MailFailure& f) override {
        events.push_back(std::string(f.alarm ? "alarm failed " : "failed ") + f.address +
                         (f.unreachable ? " unreachable" : "") +
                         (f.alarmErrorText.empty() ? "" : " " + f.alarmErrorText));
        errors.push_back(f.error);
    }
    void scheduleFileError(const std::string& e) override { events.push_back("file " + e); }
    bool scheduleEditedElsewhere() const override { return editedElsewhere; }

    SmtpSettings settings;
    bool editedElsewhere = false;
    bool allowed = true;
    bool noReport = false;
    std::vector<std::string> events;
    std::vector<std::string> errors;
};

class ReportMailerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hooks.settings.host = "127.0.0.1";
        hooks.settings.port = server.port();
        hooks.settings.auth = SmtpAuth::None;
        hooks.settings.email = "tanks@example.com";
        // Counts every save of the schedule file, so tests can check both that saves happened and
        // that none did.
        QObject::connect(&mailer, &ReportMailer::scheduleSaved, [this] { ++saves; });
    }
    std::string emailFile() const { return (folder() / "Email.txt").string(); }
    std::filesystem::path folder() const { return dir.path().toStdString(); }
    // The mailer's live table, which the tests edit in place as an operator would.
    std::vector<ScheduleRow>& rows() { return *mailer.ScheduleData(); }
    // One pass, waited for to its end.
    void pass() {
        // Connected before the tick so that a pass ending at once is still seen. It is
        // disconnected afterwards so a later pass cannot write through the reference to this
        // local.
        bool finished = false;
        const auto c = QObject::connect(&mailer, &ReportMailer::passFinished,
                                        [&finished] { finished = true; });
        mailer.EmailTimerTimer();
        ASSERT_TRUE(waitFor([&] { return finished; }));
        QObject::disconnect(c);
    }
    std::vector<std::string> recipients() const {
        std::vector<std::string> out;
        for (const QJsonObject& m : server.messages())
            out.push_back(m["rcpt_tos"].toArray()[0].toString().toStdString());
        return out;
    }
    Table<ScheduleRow> savedSchedule() const {
        Table<ScheduleRow> t;
        // Reads the file back from disk, so checks see what was saved rather than the table in
        // memory.
        loadSchedule(t, emailFile(), kUS);
        return t;
    }

    // Declaration order matters here. The server's folder lies inside dir. The mailer refers to
    // hooks, outbox, clock and log, which are built before it. Because members are destroyed in
    // reverse order, those four outlive the mailer.
    QTemporaryDir dir;
    SmtpServer server{dir.path().toStdString() + "/smtp", SmtpServerOptions().refusing("nobody")};
    // Starts 17 seconds after the 8:00 rows fall due. The tests move it forward by hand.
    ManualClock clock{encodeDateTime({2026, 12, 9, 8, 0, 17})}; // a Wednesday
    Hooks hooks;
    RecordingLog log;
    MailOutbox outbox;
    ReportMailer mailer{
        hooks, outbox, clock, kUS, QString::fromStdString(dir.path().toStdString() + "/Email.txt"),
        &log};
    int saves = 0;
};

// The time is a fraction of a day: hour 8 gives 8 / 24 ≈ 0.333. Every row lists TankIDs "1000",
// and a row without lastSent counts as never sent.
ScheduleRow row(std::string email, int32_t code, int hour = 8,
                std::optional<double> lastSent = std::nullopt) {
    return {std::move(email), code, hour / 24.0, "1000", lastSent};
}

} // namespace

TEST_F(ReportMailerTest, DueRowsGetTheReportAndOneSaveRecordsThem) {
    // Of these five rows, only the two daily ones get mail. The never-schedule and on-alarm rows
    // are not part of a pass, and the Tuesday row is not due on a Wednesday. The 9:00 daily row
    // has never been sent, so its 9:00 of the day before is due.
    rows() = {row("a@example.com", kScheduleEveryday), row("never@example.com", kScheduleNever),
              row("alarm@example.com", kScheduleOnAlarmChange),
              row("b@example.com", 3 /* Tuesday */), row("c@example.com", kScheduleEveryday, 9)};
    mailer.EmailTimerTimer();
    // The pass waits on the mail thread, so it is still running when the tick returns. A second
    // tick meanwhile starts nothing.
    ASSERT_TRUE(mailer.passRunning());
    mailer.EmailTimerTimer(); // the next minute while the first still waits: nothing new
    // The operator adds a row at the top while the mail is out: the sending still lands on a@.
    rows().insert(rows().begin(), row("new@example.com", kScheduleNever));
    ASSERT_TRUE(waitFor([&] { return !mailer.passRunning(); }));

    // The two never-sent rows of today's filter, in table order; one save.
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"sent a@example.com", "sent c@example.com"}));
    EXPECT_EQ(recipients(), (std::vector<std::string>{"a@example.com", "c@example.com"}));
    EXPECT_EQ(saves, 1);
    const auto saved = savedSchedule();
    // There are six rows on disk. The inserted row is at 0, the first daily row has moved to 1,
    // and the second is at 5. Both daily rows carry LastSent, so results land on the rows they
    // were sent for even though the indexes shifted.
    ASSERT_EQ(saved->size(), 6u);
    EXPECT_EQ(saved->at(1).Email, "a@example.com");
    EXPECT_TRUE(saved->at(1).LastSent && saved->at(5).LastSent);
    for (size_t i : {0, 2, 3, 4})
        EXPECT_FALSE(saved->at(i).LastSent) << i;
    // After its save, the mailer's recorded file date matches the date of the file it just wrote.
    EXPECT_EQ(mailer.EmailFileDate(), FileDate(QString::fromStdString(emailFile())));
    const QJsonObject first = server.messages().at(0)["message"].toObject();
    EXPECT_EQ(first["subject"].toString(), "Levelwatch Report - 12/9/2026 8:00:17 AM");
    EXPECT_TRUE(log.has("EmailTimerTimer.", 5));
    EXPECT_TRUE(log.has("Email Done.", 5));

    // A minute later nothing is due. The next morning a@ is due for today, and c@ for its 9:00
    // of yesterday, which no check saw; at 9:00 c@ is due for today.
    clock.advanceSeconds(60);
    pass();
    EXPECT_EQ(recipients().size(), 2u);
    clock.advanceSeconds(86400);
    pass();
    EXPECT_EQ(recipients().size(), 4u);
    clock.advanceSeconds(3600);
    pass();
    // The counts run 2 a minute later, since nothing is due; then 4 the next morning; then 5 an
    // hour after that. Each pass that sent mail saved once, which makes three saves with the
    // first.
    EXPECT_EQ(recipients().size(), 5u);
    EXPECT_EQ(recipients().back(), "c@example.com");
    EXPECT_EQ(saves, 3);
}

TEST_F(ReportMailerTest, ServerDownLeavesLastSentAloneAndTheRowIsTriedAgain) {
    const SilentServer refusing(false);
    hooks.settings.port = refusing.port();
    rows() = {row("a@example.com", kScheduleEveryday), row("b@example.com", kScheduleEveryday)};
    pass();
    // Against this server only the first row is tried. It fails as unreachable, with the host and
    // port in its error, and the pass does not go on to the second row.
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"failed a@example.com unreachable"}));
    EXPECT_NE(hooks.errors.at(0).find("127.0.0.1:"), std::string::npos) << hooks.errors[0];
    EXPECT_FALSE(rows()[0].LastSent || rows()[1].LastSent);
    EXPECT_EQ(saves, 0);
    // Nothing was sent, so nothing was saved and the file was never created.
    EXPECT_FALSE(std::filesystem::exists(emailFile()));

    hooks.settings.port = server.port();
    clock.advanceSeconds(60);
    pass();
    // LastSent stayed empty on both rows, so a minute later both are still due and go out once the
    // working server is used.
    EXPECT_EQ(recipients(), (std::vector<std::string>{"a@example.com", "b@example.com"}));
    EXPECT_EQ(saves, 1);
}

TEST_F(ReportMailerTest, RefusedOrMissingRecipientEndsOnlyItsOwnMail) {
    rows() = {row("nobody@example.com", kScheduleEveryday), row("", kScheduleEveryday),
              row("b@example.com", kScheduleEveryday)};
    pass();
    // A refused recipient and an empty address each fail on their own, the empty one leaving
    // "failed " with no address after it. The pass goes on to the third row, whose success makes
    // the only save.
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"failed nobody@example.com", "failed ",
                                                      "sent b@example.com"}));
    EXPECT_FALSE(rows()[0].LastSent || rows()[1].LastSent);
    EXPECT_TRUE(rows()[2].LastSent);
    EXPECT_EQ(saves, 1);
}

TEST_F(ReportMailerTest, ScheduleFileWithABadLineIsKeptAsideAndAFolderIsNamed) {
    const std::string bytes = "Email\tDataType\tTime\tTankIDs\tLastSent\r\n"
                              "a@example.com\t0\t\t1000\t\r\n"
                              "b@example.com\tweekly\t\t1000\t\r\n"
                              "c@example.com\t0\t\t1000\t\r\n";
    std::ofstream(emailFile(), std::ios::binary) << bytes;
    mailer.loadSchedule();
    // The bad DataType on the third line is reported with its text, and then the file is kept
    // aside under a new name. Only the row before the bad line survives; the row after it is
    // dropped.
    ASSERT_EQ(hooks.events.size(), 2u);
    EXPECT_NE(hooks.events[0].find("weekly"), std::string::npos) << hooks.events[0];
    EXPECT_EQ(hooks.events[1], "file kept as Email.txt.damaged");
    EXPECT_EQ(rows().size(), 1u); // the rows before the bad line
    // What is still readable is sent; the save that follows leaves the copy alone.
    hooks.events.clear();
    pass();
    EXPECT_EQ(recipients(), (std::vector<std::string>{"a@example.com"}));
    // The pass has saved the table, yet the kept copy still holds the original bytes.
    EXPECT_EQ(readFile(emailFile() + ".damaged"), bytes);

    // A folder in its place has nothing to keep: it is named, and the rows stay.
    std::filesystem::remove(emailFile());
    std::filesystem::create_directory(emailFile());
    hooks.events.clear();
    mailer.loadSchedule();
    // A folder at the schedule's path yields only this event and no copy, and the rows loaded
    // earlier stay in place.
    EXPECT_EQ(hooks.events, std::vector<std::string>{"file is a folder"});
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(ReportMailerTest, NoReportEndsThePassAndNothingWhenNotInCharge) {
    rows() = {row("a@example.com", kScheduleEveryday),
              row("x@example.com", kScheduleOnAlarmChange)};
    hooks.noReport = true;
    pass();
    // With no live report, the due row fails with the thrown text as its error. The on-alarm row
    // is not part of a pass.
    EXPECT_EQ(hooks.events, (std::vector<std::string>{"failed a@example.com"}));
    EXPECT_EQ(hooks.errors, (std::vector<std::string>{"LiveData.txt cannot be examined"}));

    hooks.events.clear();
    hooks.noReport = false;
    hooks.allowed = false;
    // Without leave to mail, neither the tick nor the alarm mail does anything: no pass runs and
    // nothing is queued.
    mailer.EmailTimerTimer();
    AlarmEmailArgs args;
    args.Status = "0";
    args.Subject = "not in charge";
    mailer.SendAlarmEmail(args);
    EXPECT_FALSE(mailer.passRunning());
    EXPECT_EQ(outbox.pending(), 0u);

    // In charge again, one alarm mail goes out. Mail leaves in the order it was queued, so any
    // from before would have reached the server first.
    hooks.allowed = true;
    args.Subject = "in charge";
    bool finished = false;
    QObject::connect(&mailer, &ReportMailer::alarmReportFinished, [&] { finished = true; });
    mailer.SendAlarmEmail(args);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(hooks.events, std::vector<std::string>{"alarm x@example.com"});
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_EQ(server.messages()[0]["message"].toObject()["subject"].toString(), "in charge");
    // There is exactly one log line for the alarm mail, so the refused call logged nothing.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), LogLine{"SendAlarmEmail.", 5}), 1);
}

TEST_F(ReportMailerTest, AlarmReportGoesToEveryOnAlarmChangeRowAndIsSavedOnce) {
    // Only the two on-alarm rows receive the alarm report, in table order. The row with code 0 is
    // left out.
    rows() = {row("x1@example.com", kScheduleOnAlarmChange), row("day@example.com", 0),
              row("x2@example.com", kScheduleOnAlarmChange)};
    AlarmEmailArgs args;
    args.Subject = "North Alarm Change - 12/9/2026 8:00:17 AM";
    args.ID = "3";
    args.Name = "North";
    args.Status = "0";
    args.Alarm1 = "True";
    bool finished = false;
    QObject::connect(&mailer, &ReportMailer::alarmReportFinished, [&] { finished = true; });
    mailer.SendAlarmEmail(args, "ERROR: Alarm Change: R200");
    ASSERT_TRUE(waitFor([&] { return finished; }));

    EXPECT_EQ(hooks.events,
              (std::vector<std::string>{"alarm x1@example.com", "alarm x2@example.com"}));
    EXPECT_EQ(recipients(), (std::vector<std::string>{"x1@example.com", "x2@example.com"}));
    for (const QJsonObject& m : server.messages()) {
        const QJsonObject msg = m["message"].toObject();
        EXPECT_EQ(msg["subject"].toString().toStdString(), args.Subject);
        // Part 1 of each message is the HTML body, whose table row pairs the name from these args
        // with its status text.
        EXPECT_NE(msg["parts"].toArray()[1].toObject()["body"].toString().toStdString().find(
                      "<TD>North</TD><TD>Good</TD>"),
                  std::string::npos);
    }
    // Two mails make a single save, and LastSent is set only on the rows that were mailed.
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(log.has("SendAlarmEmail.", 5));
    EXPECT_TRUE(log.has("Send Alarm Save", 2));
    EXPECT_TRUE(rows()[0].LastSent && rows()[2].LastSent);
    EXPECT_FALSE(rows()[1].LastSent);

    // A status that is no number builds no body: nothing is queued, the caller hears of it.
    args.Status = "";
    // The error is thrown from the call itself, before anything reaches the outbox.
    EXPECT_THROW(mailer.SendAlarmEmail(args), AlarmReportError);
    EXPECT_EQ(outbox.pending(), 0u);
}

TEST_F(ReportMailerTest, ALostUnitIsMailedToTheAlarmRowsAndRecordedLikeAnAlarm) {
    rows() = {row("day@example.com", kScheduleEveryday),
              row("x1@example.com", kScheduleOnAlarmChange)};
    UnitHealth unit;
    unit.address = 12;
    unit.tanks = {"9012"};
    unit.state = UnitState::Lost;
    const LinkReport report = linkReport({LinkEvent::Kind::Lost, unit}, "North", clock.now(), kUS);
    bool finished = false;
    QObject::connect(&mailer, &ReportMailer::alarmReportFinished, [&] { finished = true; });
    mailer.SendLinkEmail(report);
    ASSERT_TRUE(waitFor([&] { return finished; }));

    // A link event goes only to the on-alarm row. Its subject is built by linkReport from the name
    // and the clock's time, and the send is saved and recorded like an alarm report.
    EXPECT_EQ(recipients(), (std::vector<std::string>{"x1@example.com"}));
    const QJsonObject msg = server.messages().at(0)["message"].toObject();
    EXPECT_EQ(msg["subject"].toString(), "North Communication Lost - 12/9/2026 8:00:17 AM");
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(rows()[1].LastSent);
    EXPECT_FALSE(rows()[0].LastSent);
}

TEST_F(ReportMailerTest, AlarmReportToAnUnreachableServerStopsAtTheFirstRow) {
    const SilentServer refusing(false);
    hooks.settings.port = refusing.port();
    rows() = {row("x1@example.com", kScheduleOnAlarmChange),
              row("x2@example.com", kScheduleOnAlarmChange)};
    AlarmEmailArgs args;
    args.Status = "0";
    bool finished = false;
    QObject::connect(&mailer, &ReportMailer::alarmReportFinished, [&] { finished = true; });
    mailer.SendAlarmEmail(args, "ERROR: Alarm Change: R300");
    ASSERT_TRUE(waitFor([&] { return finished; }));
    // The first failure ends the report, so the second row is never tried. The text passed to
    // SendAlarmEmail is appended to that failure.
    EXPECT_EQ(hooks.events,
              (std::vector<std::string>{
                  "alarm failed x1@example.com unreachable ERROR: Alarm Change: R300"}));
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(outbox.pending(), 0u);
}

TEST_F(ReportMailerTest, ScheduleAppliedElsewhereWhileMailWasOutIsTakenInNotOverwritten) {
    hooks.editedElsewhere = true;
    rows() = {row("x1@example.com", kScheduleOnAlarmChange),
              row("x2@example.com", kScheduleOnAlarmChange)};
    // Writes the starting file so that its date is what the mailer holds before the operator's
    // edit.
    mailer.writeSchedule();
    AlarmEmailArgs args;
    args.Status = "0";
    bool finished = false;
    QObject::connect(&mailer, &ReportMailer::alarmReportFinished, [&] { finished = true; });
    mailer.SendAlarmEmail(args);
    // Both mails have gone, their results not yet taken: the operator applies a new schedule.
    ASSERT_TRUE(waitUntil([&] { return server.messages().size() == 2; }));
    const std::string applied = "Email\tDataType\tTime\tTankIDs\tLastSent\r\n"
                                "new@example.com\t10\t\t1000\t\r\n"
                                "x2@example.com\t10\t08:00:00\t1000\t\r\n"
                                "x1@example.com\t10\t08:00:00\t1000\t\r\n";
    std::ofstream(emailFile(), std::ios::binary) << applied;
    // The new file adds a row at the top and reverses the two mailed rows. Its write time is
    // pushed two seconds later so that it differs from the time of the mailer's own write.
    std::filesystem::last_write_time(emailFile(), std::filesystem::last_write_time(emailFile()) +
                                                      std::chrono::seconds(2));
    ASSERT_TRUE(waitFor([&] { return finished; }));

    // The operator's rows, with the sending times of both mails on their rows.
    const auto saved = savedSchedule();
    // The saved table is the operator's three rows in their order. LastSent is on both mailed rows
    // at their new places and not on the new row.
    ASSERT_EQ(saved->size(), 3u);
    EXPECT_EQ(saved->at(0).Email, "new@example.com");
    EXPECT_FALSE(saved->at(0).LastSent);
    EXPECT_TRUE(saved->at(1).LastSent && saved->at(2).LastSent);
    EXPECT_EQ(mailer.EmailFileDate(), FileDate(QString::fromStdString(emailFile())));
}
