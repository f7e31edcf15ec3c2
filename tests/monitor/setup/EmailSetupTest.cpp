// "Email Setup": the schedule grid over "Email.txt" (Add, Delete, Apply, Cancel, the service's
// sending times), the mail settings taken and saved (or refused by the store), and the test
// mail through a real SMTP server (aiosmtpd) and a refused one.

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "DateTime.h"
#include "FileDate.h"
#include "LiveDataModel.h"
#include "MainMenus.h"
#include "MonitorLink.h"
#include "ReportMailer.h"
#include "SMTPPage1.h"
#include "ScheduleDelegate.h"
#include "ScheduleModel.h"
#include "SetupFixture.h"
#include "SmtpServer.h"
#include "WindowMail.h"

using namespace lw;
using namespace lw::test;

namespace {

// User settings with a loopback address and port under TCPIPInfo. SetUp writes them before each
// test, so every start() reads the same link settings unless a test overwrites them.
const Ini kNoService{{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1024"}}}};
// The first line of every Email.txt: five tab-separated column names ending in CRLF. Each expected
// file below is this header plus rows in the same column order.
const QByteArray kHeader = "Email\tDataType\tTime\tTankIDs\tLastSent\r\n";

// Each test runs on a fixed clock. The helpers read the mailer's schedule, one cell as the grid's
// model displays it, and Email.txt as written, so a test can compare what the dialog holds with
// what reached disk.
class EmailSetupTest : public SetupTest {
protected:
    void SetUp() override {
        SetupTest::SetUp();
        // The fixed instant is the one the test-email subject must show in its 12-hour form.
        clock.fixed = encodeDateTime({2026, 12, 9, 14, 5, 9});
        writeUser(kNoService);
    }
    const std::vector<ScheduleRow>& schedule() const {
        // These are the mailer's own rows: Add, Delete and model edits show here at once, before
        // Apply or Cancel.
        return *window->windowMail().mailer().ScheduleData();
    }
    QString cell(SMTPPage1& p, int row, int column) const {
        // Display text for one cell. A new row's frequency 0 reads "Everyday" and its time 0.0
        // reads "12:00:00 AM".
        return p.scheduleModel().index(row, column).data().toString();
    }
    QString emailFile() const { return readText(file("Email.txt")); }
};

TEST_F(EmailSetupTest, AddDeleteApplyAndCancelOnTheSchedule) {
    LevelwatchForm& w = start();
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        // The Add and Delete buttons appear only while the schedule tab is current.
        EXPECT_TRUE(p.AddButton().isHidden()) << "only with the schedule";
        p.tabs().setCurrentIndex(SMTPPage1::ScheduleTab);
        EXPECT_FALSE(p.AddButton().isHidden());
        EXPECT_FALSE(p.DeleteButton().isHidden());
        // A new row has no address, frequency 0, time 0.0 (midnight), tanks "1000" and no
        // last-sent time.
        p.AddClick();
        ASSERT_EQ(schedule().size(), 1u);
        EXPECT_EQ(schedule()[0], (ScheduleRow{std::nullopt, 0, 0.0, "1000", std::nullopt}));
        EXPECT_EQ(cell(p, 0, ScheduleModel::Frequency), "Everyday");
        EXPECT_EQ(cell(p, 0, ScheduleModel::Time), "12:00:00 AM");
        EXPECT_EQ(cell(p, 0, ScheduleModel::LastSent), "");
        // Setting the address through the model puts it into the mailer's row before Apply writes
        // the file.
        p.scheduleModel().setData(p.scheduleModel().index(0, ScheduleModel::Email),
                                  "ops@example.com");
        p.ApplyClick();
    });
    w.menus().SMTPSetup->trigger();
    EXPECT_EQ(dialogs.shown, QStringList{"Email Setup"});
    EXPECT_EQ(lastResult, QDialog::Accepted);
    EXPECT_EQ(w.statusLine(), "Updated Email settings.");
    // The row as written: address, frequency code, time in 12-hour text, tank ids, and an empty
    // last-sent field.
    EXPECT_EQ(emailFile(), kHeader + "ops@example.com\t0\t12:00:00 AM\t1000\t\r\n");
    // After Apply, the date the mailer keeps for Email.txt is the date of the file it just wrote.
    EXPECT_EQ(w.windowMail().mailer().EmailFileDate(), FileDate(file("Email.txt")));
    // Kept so the Cancel below can be shown to leave the file byte for byte as Apply left it.
    const QString applied = emailFile();

    // Deleting the only row leaves an empty one; Cancel brings back the file's.
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        // Delete acts on the current row, so a cell of row 0 is made current first.
        p.grid().setCurrentIndex(p.scheduleModel().index(0, 0));
        p.DeleteClick();
        ASSERT_EQ(schedule().size(), 1u);
        EXPECT_EQ(schedule()[0], ScheduleRow{});
        // Two more Adds give Cancel three rows to discard.
        p.AddClick();
        p.AddClick();
        EXPECT_EQ(schedule().size(), 3u);
    });
    w.SMTPSetupClick();
    // The callback leaves the dialog open, so onNextDialog rejects it.
    EXPECT_EQ(lastResult, QDialog::Rejected);
    EXPECT_EQ(w.statusLine(), "Email settings not changed.");
    EXPECT_EQ(emailFile(), applied);
    // Cancel reloads the file's single row and drops the three in memory.
    ASSERT_EQ(schedule().size(), 1u);
    EXPECT_EQ(schedule()[0].Email, "ops@example.com");

    // Without the file, Cancel leaves the table empty.
    QFile::remove(file("Email.txt"));
    // With no Email.txt there is nothing to reload, so Cancel empties the table and creates no
    // file.
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) { p.AddClick(); });
    w.SMTPSetupClick();
    EXPECT_TRUE(schedule().empty());
    EXPECT_FALSE(QFileInfo::exists(file("Email.txt")));
}

TEST_F(EmailSetupTest, AnEntryThatBreaksItsRuleIsNamedAndNotTaken) {
    // One row whose time field is empty.
    writeFile(file("Email.txt"), kHeader + "ops@example.com\t0\t\t1000\t\r\n");
    LevelwatchForm& w = start();
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        // The grid's delegate does the checking. Here its editors are made and committed by hand,
        // as the view would do.
        auto& delegate = dynamic_cast<ScheduleDelegate&>(*p.grid().itemDelegate());
        // Each case gives a column, the text typed, and the value the cell must still hold after
        // the refusal.
        for (const auto& [column, typed, kept] :
             {std::tuple{ScheduleModel::Email, "ops at example", "ops@example.com"},
              std::tuple{ScheduleModel::LastSent, "yesterday", ""}}) {
            const QModelIndex at = p.scheduleModel().index(0, column);
            // The editor has the grid as parent but is owned here, so it is deleted at the end of
            // each pass.
            std::unique_ptr<QWidget> editor(delegate.createEditor(&p.grid(), {}, at));
            auto& edit = dynamic_cast<QLineEdit&>(*editor);
            edit.setText(typed);
            delegate.setModelData(editor.get(), &p.scheduleModel(), at);
            EXPECT_EQ(at.data().toString(), kept);
            // The note quotes the refused text.
            EXPECT_TRUE(p.note().contains(QString("\"%1\" is not").arg(typed)))
                << p.note().toStdString();
        }
    });
    w.SMTPSetupClick();
}

TEST_F(EmailSetupTest, TheGridsEditorsTakeAFrequencyATimeAndASendingTimeIntoTheFile) {
    // The row starts at frequency 0, an empty time and no last-sent time.
    writeFile(file("Email.txt"), kHeader + "ops@example.com\t0\t\t1000\t\r\n");
    LevelwatchForm& w = start();
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        auto& delegate = dynamic_cast<ScheduleDelegate&>(*p.grid().itemDelegate());
        // Runs the view's editing order for one cell of row 0: create the editor, load the cell
        // into it, let `type` change it, then commit it to the model.
        const auto edit = [&](ScheduleModel::Column column, auto type) {
            const QModelIndex at = p.scheduleModel().index(0, column);
            std::unique_ptr<QWidget> editor(delegate.createEditor(&p.grid(), {}, at));
            delegate.setEditorData(editor.get(), at);
            type(*editor);
            delegate.setModelData(editor.get(), &p.scheduleModel(), at);
        };
        edit(ScheduleModel::Frequency, [](QWidget& e) {
            auto& box = dynamic_cast<QComboBox&>(e);
            QStringList names;
            for (int i = 0; i < box.count(); ++i)
                names << box.itemText(i);
            // The file does not store a choice's position in this list. "Everyday", at position 1,
            // is 0 in the file, and "Weekdays", at position 2, is written as 8.
            EXPECT_EQ(names, (QStringList{"Never", "Everyday", "Weekdays", "Saturday and Sunday",
                                          "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday",
                                          "Friday", "Saturday", "On Alarm Change"}));
            // setEditorData selected this choice from the stored 0.
            EXPECT_EQ(box.currentText(), "Everyday");
            box.setCurrentText("Weekdays");
        });
        // The stored time gains its seconds: "6:30 PM" is written as "6:30:00 PM".
        edit(ScheduleModel::Time,
             [](QWidget& e) { dynamic_cast<QLineEdit&>(e).setText("6:30 PM"); });
        edit(ScheduleModel::LastSent,
             [](QWidget& e) { dynamic_cast<QLineEdit&>(e).setText("12/8/2026 6:30:05 PM"); });
        // Apply writes all three edits in one row.
        p.ApplyClick();
    });
    w.SMTPSetupClick();
    EXPECT_EQ(emailFile(),
              kHeader + "ops@example.com\t8\t6:30:00 PM\t1000\t12/8/2026 6:30:05 PM\r\n");
}

// Typed into the grid's own editor, as the operator does: the time is stored as typed, in the
// 12-hour locale and a 24-hour one; an impossible one is refused with its cell named.
TEST_F(EmailSetupTest, ATimeTypedIntoTheGridIsStoredAsTyped) {
    struct Case {
        const char* typed;
        std::optional<QTime> stored; // empty: refused, the cell keeps 00:00:00
    };
    // These cases apply under either locale; two of them must be refused.
    const std::vector<Case> both{{"07:30:00", QTime(7, 30)},      {"0730", QTime(7, 30)},
                                 {"7:30", QTime(7, 30)},          {"07:30", QTime(7, 30)},
                                 {"18:45:10", QTime(18, 45, 10)}, {"25:00", std::nullopt},
                                 {"7:61", std::nullopt}};
    // Cases that belong to one locale only: AM and PM forms under enUS, and a 24-hour form under
    // the comma-decimal formats.
    const std::vector<std::pair<Formats, std::vector<Case>>> locales{
        {Formats::enUS(), {{"7:30 PM", QTime(19, 30)}, {"12:15:05 am", QTime(0, 15, 5)}}},
        {Formats::commaDecimal(), {{"19:30", QTime(19, 30)}}}};
    for (const auto& [formats, own] : locales) {
        // Set before start(), so the window built for this pass reads times in these formats.
        regionalFormats = {formats};
        std::vector<Case> cases = both;
        cases.insert(cases.end(), own.begin(), own.end());
        LevelwatchForm& w = start();
        onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
            p.tabs().setCurrentIndex(SMTPPage1::ScheduleTab);
            for (const Case& c : cases) {
                p.AddClick(); // a new row 1 at 00:00:00
                // Every case edits row 0, which the note calls row 1.
                const QModelIndex cell = p.scheduleModel().index(0, ScheduleModel::Time);
                p.grid().setCurrentIndex(cell);
                // F2 opens the grid's own editor on the current cell, so the keys below go through
                // the view as typed.
                QTest::keyClick(&p.grid(), Qt::Key_F2);
                QWidget* editor = p.grid().indexWidget(cell);
                ASSERT_NE(editor, nullptr) << c.typed;
                QTest::keyClicks(editor, c.typed);
                QTest::keyClick(editor, Qt::Key_Return);
                // The delegate commits and closes the editor once the key has been handled.
                ASSERT_TRUE(waitFor([&] { return !p.grid().indexWidget(cell); })) << c.typed;
                // A time is stored as a fraction of a day: 7:30 is 27,000,000 ms over kMsPerDay. A
                // refused time leaves the new row's 0.
                const double stored = c.stored ? c.stored->msecsSinceStartOfDay() / kMsPerDay : 0;
                EXPECT_EQ(schedule()[0].Time, stored) << c.typed;
                if (!c.stored) {
                    // The refusal names the column, the one-based row and the typed text.
                    EXPECT_TRUE(p.note().startsWith(
                        QString("Time in row 1: \"%1\" is not a time").arg(c.typed)))
                        << p.note().toStdString();
                }
            }
        });
        w.SMTPSetupClick();
        // The window is dropped so the next pass's start() builds one under the next formats.
        window.reset();
    }
}

TEST_F(EmailSetupTest, TheSettingsTakeWhatTheirRulesAllow) {
    LevelwatchForm& w = start();
    // The settings page's validators are reached without opening the dialog.
    SMTPPage1& p = w.smtpPage();
    struct Case {
        QLineEdit& edit;
        const char* text;
        bool acceptable;
    } cases[] = {
        {p.SMTPHost(), "smtp-1.example.com", true},
        {p.SMTPHost(), "smtp.example.com:587", false},
        {p.SMTPHost(), "smtp example", false},
        {p.UserName(), "tanks@example.com", true},
        {p.UserName(), "Tank Farm {ops} `x` |y| \"z\" !#$%&'*+-/=?^_~", true},
        {p.UserName(), "ops:farm", false},
        {p.UserName(), "ops<farm>", false},
        {p.EmailAddress(), "tank.farm+ops@mail-1.example.com", true},
        {p.EmailAddress(), "tanks@", false},
        {p.EmailAddress(), "a@b@example.com", false},
        {p.EmailAddress(), "tanks@example.com ", false},
    };
    // validate takes the text and position by reference, so each case works on copies. Only
    // Acceptable counts as taken; Intermediate counts as refused.
    for (const Case& c : cases) {
        QString t = c.text;
        int pos = 0;
        EXPECT_EQ(c.edit.validator()->validate(t, pos) == QValidator::Acceptable, c.acceptable)
            << c.text;
    }
}

TEST_F(EmailSetupTest, OpenedWhileLinkedToTheServiceItShowsTheServicesSendingTimes) {
    // The row starts with no last-sent time.
    writeFile(file("Email.txt"), kHeader + "ops@example.com\t0\t\t1000\t\r\n");
    // First pass with the network link settings from SetUp, second with the serial port active.
    for (const bool serial : {false, true}) {
        if (serial)
            writeUser({{"ComPortInfo", {{"Active", "1"}}}});
        LevelwatchForm& w = start();
        // The service sends and records the time.
        writeFile(file("Email.txt"),
                  kHeader + "ops@example.com\t0\t\t1000\t12/9/2026 6:00:00 AM\r\n",
                  QDateTime::currentDateTime().addSecs(serial ? 120 : 60));
        onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
            // Only the network-linked window reloads the newer file. With the serial port the
            // table stays as first loaded.
            EXPECT_EQ(cell(p, 0, ScheduleModel::LastSent), serial ? "" : "12/9/2026 6:00:00 AM")
                << (serial ? "the monitor sends itself, and keeps its own table" : "reloaded");
        });
        w.SMTPSetupClick();
        // Restored so the next pass starts from the same file.
        writeFile(file("Email.txt"), kHeader + "ops@example.com\t0\t\t1000\t\r\n");
    }
}

TEST_F(EmailSetupTest, ApplyTakesTheSettingsAndSavesThemAndARefusingStoreIsTold) {
    // Auth and CAFile have no controls in the dialog; the port is above what the spin box offers.
    writeMachine({{"STMP",
                   {{"Host", "old.example.com"},
                    {"Auth", "SASL"},
                    {"Port", "50025"},
                    {"Password", "old"},
                    {"CAFile", "/etc/plant-ca.pem"}}}});
    LevelwatchForm& w = start();
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        EXPECT_EQ(p.SMTPHost().text(), "old.example.com");
        EXPECT_EQ(p.SMTPPort().value(), 50025) << "as stored, though the window offers less";
        EXPECT_EQ(p.Password().echoMode(), QLineEdit::Password);
        EXPECT_EQ(p.Security().currentText(), "None");
        p.SMTPHost().setText("mail.example.com");
        p.SMTPPort().setValue(587);
        p.Security().setCurrentText("STARTTLS");
        p.UserName().setText("tanks");
        p.Password().setText("pass;word");
        p.EmailName().setText("Tank Farm");
        p.TestEmailAddress().setText("ops@example.com");
        // An address that ends at the '@' is refused by Apply.
        p.EmailAddress().setText("tanks@");
        p.ApplyClick();
        EXPECT_TRUE(p.isVisible()) << "an unfinished address is not taken";
        EXPECT_EQ(dialogs.messages,
                  QStringList{"Email Address: \"tanks@\" is not an e-mail address."});
        dialogs.messages.clear();
        p.EmailAddress().setText("tanks@example.com");
        p.ApplyClick();
    });
    w.SMTPSetupClick();
    // The typed fields, plus the Auth and CA file carried over from the store unchanged.
    const SmtpSettings expected{"mail.example.com",
                                "tanks",
                                "pass;word",
                                587,
                                SmtpAuth::Sasl,
                                "tanks@example.com",
                                "Tank Farm",
                                "ops@example.com",
                                SmtpSecurity::StartTls,
                                "/etc/plant-ca.pem"};
    EXPECT_EQ(w.SMTP(), expected);
    EXPECT_EQ(readSmtpSettings(Profile(SettingsScope::Machine)), expected)
        << "SASL, which the window does not show, kept";
    EXPECT_EQ(w.statusLine(), "Updated Email settings.");
    EXPECT_TRUE(dialogs.messages.isEmpty());

    // Without the rights to the store the settings hold for this run only, and the operator is
    // told so.
    QFile::remove(settings() + "/machine.ini");
    QDir().mkpath(settings() + "/machine.ini");
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        p.SMTPHost().setText("new.example.com");
        p.ApplyClick();
    });
    w.SMTPSetupClick();
    // The window still takes the new host for this run even though the save failed.
    EXPECT_EQ(w.SMTP().host, "new.example.com");
    EXPECT_EQ(dialogs.messages,
              QStringList{"You must run as Administrator to save STMP settings."});
    EXPECT_EQ(w.statusLine(), "Updated Email settings.");
}

TEST_F(EmailSetupTest, TestEmailGoesWithTheTypedSettingsAndAFailureIsShown) {
    // The port spin box takes nothing above kLastRegisteredPort, so withSettablePort retries until
    // the server's port fits.
    const auto server = withSettablePort<SmtpServer>(dir / "smtp");
    ASSERT_GT(server->port(), 0) << "aiosmtpd did not start";
    ASSERT_LE(server->port(), kLastRegisteredPort);
    // A second server, used to make the test mail fail.
    const auto refused = withSettablePort<SilentServer>(false);
    // One tank named "Seven", so the mail's body can be checked for the live data.
    writeLiveData({"7\tSeven\t1"});
    LevelwatchForm& w = start();
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        EXPECT_EQ(p.SMTPPort().value(), 25) << "none stored";
        p.SMTPHost().setText("127.0.0.1");
        p.SMTPPort().setValue(server->port());
        p.EmailAddress().setText("tanks@example.com");
        p.TestEmailAddress().setText("ops@example.com");
        // The send runs asynchronously: the button stays disabled until it ends, and the result is
        // then checked with waitFor.
        p.TestEmailClick();
        EXPECT_FALSE(p.TestEmailButton().isEnabled()) << "one test at a time";
        ASSERT_TRUE(waitFor([&] { return server->messages().size() == 1; }));
        const QJsonObject sent = server->messages()[0];
        EXPECT_EQ(sent["rcpt_tos"].toArray()[0].toString(), "ops@example.com");
        // The subject carries the fixed clock time.
        EXPECT_EQ(sent["message"].toObject()["subject"].toString(),
                  "Levelwatch Report - 12/9/2026 2:05:09 PM");
        EXPECT_TRUE(
            sent["message"].toObject()["parts"].toArray()[0].toObject()["body"].toString().contains(
                "Seven"));
        ASSERT_TRUE(waitFor([&] { return p.TestEmailButton().isEnabled(); }));
        EXPECT_EQ(p.note(), "Test email sent to ops@example.com.");
        EXPECT_TRUE(dialogs.messages.isEmpty());

        // Only the port changes; the typed address, sender and recipient stay.
        p.SMTPPort().setValue(refused->port());
        p.TestEmailClick();
        ASSERT_TRUE(waitFor([&] { return !dialogs.messages.isEmpty(); }));
        // The failure message names the recipient and the server's host and port; the text after
        // them is not checked.
        EXPECT_TRUE(dialogs.messages[0].startsWith(
            QString("The test email to ops@example.com could not be sent: SMTP 127.0.0.1:%1: ")
                .arg(refused->port())))
            << dialogs.messages[0].toStdString();
        EXPECT_EQ(p.note(), "Test email to ops@example.com failed.");
    });
    w.SMTPSetupClick();
    // Cancel discards the typed settings, and no machine.ini is written.
    EXPECT_EQ(w.SMTP().host, "") << "typed for the test, not applied";
    EXPECT_FALSE(QFileInfo::exists(settings() + "/machine.ini"));
}

TEST_F(EmailSetupTest, ATestEmailWithoutAnAddressSaysSoAndSendsNothing) {
    // A stored host, port and sender, so the only thing missing is the recipient.
    writeMachine(
        {{"STMP", {{"Host", "127.0.0.1"}, {"Port", "1"}, {"Email", "tanks@example.com"}}}});
    LevelwatchForm& w = start();
    onNextDialog<SMTPPage1>([&](SMTPPage1& p) {
        // An address of only blanks counts as no address.
        p.TestEmailAddress().setText("  ");
        // A real click goes through the button's own connection rather than calling the handler.
        QTest::mouseClick(&p.TestEmailButton(), Qt::LeftButton);
        // Nothing is queued, and the button stays enabled because no send began.
        EXPECT_EQ(w.windowMail().outbox().pending(), 0u);
        EXPECT_TRUE(p.TestEmailButton().isEnabled());
        const QString said = "No test email address given: type one into Test Email Address.";
        EXPECT_EQ(dialogs.messages, QStringList{said});
        EXPECT_EQ(p.note(), said);
    });
    w.SMTPSetupClick();
}

} // namespace
