// The operator's changes to the tank list: the New Tank dialog, deleting, editing in the grid
// with its watchdog, and printing the grid.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "DateTime.h"
#include "DetailForm.h"
#include "LiveDataModel.h"
#include "LiveFeed.h"
#include "LiveGrid.h"
#include "MainMenus.h"
#include "MonitorFixture.h"
#include "MonitorLink.h"
#include "NewTankForm.h"
#include "TrendPanel.h"

using namespace lw;
using namespace lw::test;

namespace {

// User settings that aim the TCP link at port 1 on the loopback address, where no service is
// expected, so these tests run without a data source.
const Ini kNoService{{"TCPIPInfo", {{"Address", "127.0.0.1"}, {"Port", "1"}}}};

// Each test starts with the kNoService user file written, before start() brings up the window.
class TankEditingTest : public MonitorTest {
protected:
    void SetUp() override {
        MonitorTest::SetUp();
        writeUser(kNoService);
    }
    // Reads back the files the window writes: LiveData.txt for the tank table, and
    // OstrelServicePoll.txt for the list of IDs to poll.
    QString liveData() const { return readText(file("LiveData.txt")); }
    QString polls() const { return readText(file("OstrelServicePoll.txt")); }
    // Answers the New Tank dialog with these entries (a null text leaves a field as it is).
    void answerNewTank(const QString& id, const QString& name, int comTypeIndex) {
        // Installed as the fixture's dialog answer. It captures the entries by value, fills the
        // form, accepts it, and returns the form's result code to whoever opened the dialog.
        dialogs.answer = [=](QDialog& d) {
            auto& form = dynamic_cast<NewTankForm&>(d);
            if (!id.isNull())
                form.TankID().setText(id);
            if (!name.isNull())
                form.TankName().setText(name);
            // A negative index leaves the communication type box as it is.
            if (comTypeIndex >= 0)
                form.ComType().setCurrentIndex(comTypeIndex);
            form.accept();
            return form.result();
        };
    }
    QModelIndex cell(int row, LiveColumn c) const {
        // The model index for the given row, using the LiveColumn value as the column number.
        return window->model().index(row, static_cast<int>(c));
    }
    QWidget* openEditor(int row, LiveColumn c) {
        // Shows the grid, makes the cell current and starts editing it. The returned editor widget
        // is null if the cell opened no editor.
        LiveGrid& grid = window->grid();
        grid.show();
        grid.setCurrentIndex(cell(row, c));
        grid.edit(cell(row, c));
        return grid.indexWidget(cell(row, c));
    }
};

TEST_F(TankEditingTest, InsertAndDeleteSaveTheTableAndRebuildThePollList) {
    writeLiveData({"3\tThree\t1"});
    LevelwatchForm& w = start();
    // Poll IDs are written one per line with CRLF endings. Row 3 has communication code 1, so it
    // is polled.
    EXPECT_EQ(polls(), "3\r\n");

    // Inserted before the focused row; an RS232 tank 7 is polled, tank 12345 is not.
    answerNewTank("7", "Seven", 2); // "RS232": the list starts with "Unknown"
    // The box index maps to the code by subtracting one: index 2 stores 1, index 1 stores 0, and
    // index 0 stores nothing. The table file, the poll list and the trend label all change within
    // this one call.
    w.InsertTankClick();
    EXPECT_EQ(dialogs.shown, QStringList{"New Tank"});
    ASSERT_EQ(w.model().rowCount(), 2);
    EXPECT_EQ(w.model().LiveData()[0].ID, "7");
    EXPECT_EQ(w.model().LiveData()[0].ComType, 1);
    EXPECT_EQ(w.model().LiveData()[0].Alarm3, false);
    EXPECT_EQ(polls(), "7\r\n3\r\n");
    EXPECT_TRUE(liveData().contains("\r\n7\tSeven\t")) << liveData().toStdString();
    EXPECT_EQ(w.trend().tankLabel(), "7 - Seven");

    // A six-digit ID is cut to its first five characters, and index 0 leaves the communication
    // code empty.
    answerNewTank("123456", "Big", 0);
    // Focusing row 1 places this insert between tank 7 and tank 3.
    w.grid().focusRow(1);
    w.InsertTankClick();
    EXPECT_EQ(w.model().LiveData()[1].ID, "12345");
    EXPECT_FALSE(w.model().LiveData()[1].ComType) << "\"Unknown\" stores no code";

    // A cancelled dialog changes nothing.
    dialogs.answer = {};
    w.InsertTankClick();
    EXPECT_EQ(w.model().rowCount(), 3);

    // Three deletes empty the three rows. The saved file splits into two pieces: the header, and
    // the empty text after its final newline.
    for (int i = 0; i < 3; ++i)
        w.DeleteTankClick();
    EXPECT_EQ(w.model().rowCount(), 0);
    EXPECT_EQ(liveData().split('\n').size(), 2) << "the header line alone";
    EXPECT_EQ(polls(), "");
    w.DeleteTankClick(); // an empty table: nothing happens
    EXPECT_EQ(w.model().rowCount(), 0);
}

TEST_F(TankEditingTest, TheNewTankDialogKeepsItsEntriesAndFillsAnEmptyId) {
    // The form is created once and kept between openings. Before any insert, the name reads "Tank
    // 0" and no type is chosen.
    LevelwatchForm& w = start();
    EXPECT_EQ(w.newTankForm().TankName().text(), "Tank 0");
    EXPECT_EQ(w.newTankForm().ComType().currentIndex(), -1) << "no communication type at first";
    answerNewTank("", "North", 1);
    w.InsertTankClick();
    EXPECT_EQ(w.model().LiveData()[0].ID, "1");

    // Null texts and index -1 reuse what the previous opening left: ID "1", name North, and index
    // 1, which stores code 0.
    answerNewTank(QString(), QString(), -1);
    w.InsertTankClick();
    const TankRecord& second = w.model().LiveData()[0];
    EXPECT_EQ(second.ID, "1");
    EXPECT_EQ(second.TankName, "North");
    EXPECT_EQ(second.ComType, 0);

    // Each opening starts in the ID with its text selected: what is typed replaces it.
    dialogs.answer = [](QDialog& d) {
        auto& form = dynamic_cast<NewTankForm&>(d);
        form.show();
        EXPECT_EQ(form.focusWidget(), &form.TankID());
        EXPECT_EQ(form.TankID().selectedText(), "1");
        // Typing "42" over the selected "1" gives "42", because the selection is replaced.
        QTest::keyClicks(&form.TankID(), "42");
        QTest::keyClick(&form.TankID(), Qt::Key_Return);
        form.hide();
        return form.result();
    };
    w.InsertTankClick();
    EXPECT_EQ(w.model().LiveData()[0].ID, "42");

    // The ID field takes one to six digits only.
    QLineEdit& id = w.newTankForm().TankID();
    id.clear();
    QTest::keyClicks(&id, "12a34567");
    EXPECT_EQ(id.text(), "123456");
}

// Inserted with the dialog or typed into the grid, an ID that another row has is taken, and the
// status line says which row gets the readings.
TEST_F(TankEditingTest, ADuplicateIdIsTakenAndPointedOut) {
    // Serial mode without a port: the status line stays quiet.
    Ini noPorts;
    // COM1 through COM50 all map to the same missing path, so whichever number the settings choose
    // cannot open.
    for (int n = 1; n <= 50; ++n)
        noPorts["Ports"][QStringLiteral("COM%1").arg(n)] = inDir("absent");
    writeMachine(noPorts);
    writeUser({{"ComPortInfo", {{"Active", "1"}}}});
    writeLiveData({"3\tThree\t1", "7\tSeven\t1"});
    LevelwatchForm& w = start();
    dialogs.answer = [](QDialog& d) {
        auto& form = dynamic_cast<NewTankForm&>(d);
        form.show();
        QTest::keyClicks(&form.TankID(), "7");
        QTest::keyClick(&form.TankID(), Qt::Key_Return); // the dialog's OK
        form.hide();
        return form.result();
    };
    // The menu action takes the same path as the operator's choice. The focused row is 0, so the
    // new 7 lands at row 0 and the earlier 7 moves down, to row 3 as shown.
    w.menus().InsertTank->trigger();
    ASSERT_EQ(w.model().rowCount(), 3);
    EXPECT_EQ(w.model().LiveData()[0].ID, "7") << "taken, before the focused row";
    EXPECT_EQ(w.statusLine(), "Tank ID 7 is on rows 1 and 3: only row 1 gets readings.");

    // The status line is cleared so that the empty check after the edit reflects that edit alone.
    w.UpdateStatus("");
    w.grid().show();
    const QModelIndex id = cell(1, LiveColumn::ID); // tank 3
    w.grid().setCurrentIndex(id);
    // F2 opens the editor as the keyboard would. A single typed "8" replaces "3", so the editor
    // opens with its text selected.
    QTest::keyClick(&w.grid(), Qt::Key_F2);
    QWidget* editor = w.grid().indexWidget(id);
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, "8");
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit is posted from the event loop, so the test waits for the editor to close before
    // reading the model.
    ASSERT_TRUE(waitFor([&] { return !w.grid().editorOpen(); }));
    EXPECT_EQ(w.model().LiveData()[1].ID, "8");
    EXPECT_EQ(w.statusLine(), "") << "8 is the row's own";
    w.grid().setCurrentIndex(id);
    QTest::keyClick(&w.grid(), Qt::Key_F2);
    QTest::keyClicks(w.grid().indexWidget(id), "7");
    QTest::keyClick(w.grid().indexWidget(id), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return !w.grid().editorOpen(); }));
    // Row 2 now holds 7 as well, so all three rows are named, and only row 1 gets readings.
    EXPECT_EQ(w.statusLine(), "Tank ID 7 is on rows 1, 2 and 3: only row 1 gets readings.");
}

TEST_F(TankEditingTest, AnEditedNameIsSavedAtOnce) {
    writeLiveData({"3\tThree\t1"});
    LevelwatchForm& w = start();
    auto* editor = qobject_cast<QLineEdit*>(openEditor(0, LiveColumn::TankName));
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(w.grid().Timer1().isActive()) << "the watchdog runs while editing";
    editor->selectAll();
    QTest::keyClicks(editor, "Tri");
    QTest::keyClick(editor, Qt::Key_Return);
    // Lets the posted edit reach the model, the file and the trend label before they are checked.
    QCoreApplication::processEvents(); // the grid posts the edit from its event loop
    EXPECT_FALSE(w.grid().editorOpen());
    EXPECT_FALSE(w.grid().Timer1().isActive());
    EXPECT_EQ(w.model().LiveData()[0].TankName, "Tri");
    EXPECT_TRUE(liveData().contains("\r\n3\tTri\t"));
    EXPECT_EQ(w.trend().tankLabel(), "3 - Tri");
}

TEST_F(TankEditingTest, TheWatchdogAbandonsAStaleNameEditButNotAnIdEdit) {
    writeLiveData({"3\tThree\t1"});
    LevelwatchForm& w = start();
    auto* name = qobject_cast<QLineEdit*>(openEditor(0, LiveColumn::TankName));
    ASSERT_NE(name, nullptr);
    QTest::keyClicks(name, "xyz");
    // Calling the timer's slot runs the watchdog check at once. The name editor closes and its
    // typed text is dropped, leaving "Three".
    w.grid().Timer1Timer(); // five seconds without a key
    EXPECT_FALSE(w.grid().editorOpen());
    EXPECT_EQ(w.model().LiveData()[0].TankName, "Three");

    auto* id = qobject_cast<QLineEdit*>(openEditor(0, LiveColumn::ID));
    ASSERT_NE(id, nullptr);
    id->selectAll();
    QTest::keyClicks(id, "8");
    // The same check leaves an ID editor open, and Return then posts "8".
    w.grid().Timer1Timer();
    EXPECT_TRUE(w.grid().editorOpen()) << "an ID edit stays open";
    QTest::keyClick(id, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(w.model().LiveData()[0].ID, "8");
}

TEST_F(TankEditingTest, AnIdLeftEmptyBecomesOneInTheGridAndInTheDialog) {
    writeLiveData({"3\tThree\t1"});
    LevelwatchForm& w = start();
    // Enter on an emptied ID cell posts "1" rather than being swallowed.
    auto* id = qobject_cast<QLineEdit*>(openEditor(0, LiveColumn::ID));
    ASSERT_NE(id, nullptr);
    // The ID is emptied and committed, the same empty-ID case the dialog handles.
    id->clear();
    QTest::keyClick(id, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.grid().editorOpen());
    EXPECT_EQ(w.model().LiveData()[0].ID, "1");
    EXPECT_TRUE(liveData().contains("\r\n1\tThree\t"));

    // The dialog's field turns "1" as soon as it is left, before OK.
    NewTankForm& form = w.newTankForm();
    form.show();
    // Making the form the active window lets the focus move to TankName deliver the focus-out that
    // fills in the empty ID.
    QApplication::setActiveWindow(&form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.TankID().setFocus();
    form.TankID().setText("42");
    // Ctrl+A then Backspace empties the field through keystrokes rather than setText, as an
    // operator would.
    QTest::keyClick(&form.TankID(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&form.TankID(), Qt::Key_Backspace);
    form.TankName().setFocus();
    EXPECT_EQ(form.TankID().text(), "1");
    form.hide();
}

TEST_F(TankEditingTest, PollingWaitsWhileAnIdOrComTypeIsEditedAndFollowsAfter) {
    // Tank 4 has code 2, shown as "Wireless", and is not in the first poll list. Choosing
    // RS422/485 stores code 0 and brings tank 4 into the list once the edit ends.
    writeLiveData({"3\tThree\t1", "4\tFour\t2"});
    LevelwatchForm& w = start();
    EXPECT_EQ(polls(), "3\r\n");
    EXPECT_TRUE(w.link().PollModbus().isActive());

    auto* box = qobject_cast<QComboBox*>(openEditor(1, LiveColumn::ComType));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->currentText(), "Wireless");
    box->setCurrentIndex(box->findText("RS422/485"));
    // Setting the index by code emits no activated signal, so the test emits it as the operator's
    // choice would.
    emit box->activated(box->currentIndex());
    EXPECT_FALSE(w.link().PollModbus().isActive()) << "polling stops while the editor is open";
    EXPECT_TRUE(w.IDChangeDone().isActive());
    // While the editor is still open, the timer's slot re-arms it and leaves the poll list as it
    // was.
    w.IDChangeDoneTimer(); // still editing: tried again later
    EXPECT_TRUE(w.IDChangeDone().isActive());
    EXPECT_EQ(polls(), "3\r\n");

    // Moving the current cell commits the editor's value. The next IDChangeDone tick then writes
    // tank 4 into the poll list, stops itself and restarts PollModbus at 2500 ms.
    w.grid().setCurrentIndex(cell(0, LiveColumn::Level)); // leaving the cell posts it
    EXPECT_FALSE(w.grid().editorOpen());
    EXPECT_EQ(w.model().LiveData()[1].ComType, 0);
    EXPECT_TRUE(liveData().contains("\r\n4\tFour\t"));
    w.IDChangeDoneTimer();
    EXPECT_EQ(polls(), "3\r\n4\r\n");
    EXPECT_FALSE(w.IDChangeDone().isActive());
    EXPECT_TRUE(w.link().PollModbus().isActive());
    EXPECT_EQ(w.link().PollModbus().interval(), 2500);
}

TEST_F(TankEditingTest, FramesArriveIgnoredWhileTheOperatorEdits) {
    writeLiveData({"3\tThree\t1"});
    LevelwatchForm& w = start();
    openEditor(0, LiveColumn::TankName);
    FrameBuffer rx;
    rx[1] = 3;
    // A relayed frame arriving while the name editor is open is dropped before it reaches the
    // Detail text.
    w.feed().NewTankData(rx, 24, FrameSource::Relayed);
    EXPECT_TRUE(w.detail().text().isEmpty()) << "not even a Detail line";
}

TEST_F(TankEditingTest, PrintingShowsTheVisibleColumnsOnly) {
    // pdftotext turns the printed PDF into text so the page can be searched. Without it, the test
    // is skipped.
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext (poppler-utils) is missing";
    writeLiveData({"3\tNorth Diesel\t1", "4\tWater East\t2"});
    LevelwatchForm& w = start();
    w.grid().setColumnShown(LiveColumn::Volume, false);
    w.trend().setDate(encodeDateTime({2024, 1, 5}));
    const QString pdf = inDir("report.pdf");
    // Answers the preview by sending its printer's output to a PDF file and printing from the
    // preview widget. It first checks the landscape Letter layout that the window sets.
    dialogs.answer = [&](QDialog& d) {
        auto& preview = dynamic_cast<QPrintPreviewDialog&>(d);
        EXPECT_EQ(preview.printer()->pageLayout().orientation(), QPageLayout::Landscape);
        EXPECT_EQ(preview.printer()->pageLayout().pageSize().id(), QPageSize::Letter);
        preview.printer()->setOutputFormat(QPrinter::PdfFormat);
        preview.printer()->setOutputFileName(pdf);
        preview.findChild<QPrintPreviewWidget*>()->print();
        return QDialog::Accepted;
    };
    w.PrintButtonClick();
    QProcess text;
    text.start("pdftotext", {"-layout", pdf, "-"});
    // Allows up to 20 seconds for the conversion.
    ASSERT_TRUE(text.waitForFinished(20000));
    const QString page = QString::fromUtf8(text.readAllStandardOutput());
    EXPECT_TRUE(page.contains("Live Data Report -Jan 05 2024")) << page.toStdString();
    // The captions of shown columns, both tank names and the page footer must appear. The Volume
    // column hidden above and the other columns the grid does not show must not.
    for (const char* shown :
         {"Tank Name", "Level", "Battery", "North Diesel", "Water East", "Page 1 of 1"})
        EXPECT_TRUE(page.contains(shown)) << shown;
    for (const char* hidden : {"Volume", "Realy", "Relay", "Com Type", "Level Above"})
        EXPECT_FALSE(page.contains(hidden)) << hidden;
}

} // namespace
