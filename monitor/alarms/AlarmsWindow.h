#pragma once
// The Alarms window: the alarms that are not Normal and a day of the journal, with Acknowledge
// (with a comment) and Shelve (1, 8 or 24 hours, with a reason) for the selected alarm. It shows
// and asks whatever board the main window gives it; a board that needs a login first gets one
// through the login dialog.

#include <QDialog>
#include <QWidget>

#include "AlarmBoard.h"
#include "Clock.h"
#include "Formats.h"

class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace lw {

class Dialogs;

// The console's user and password.
class AlarmLoginDialog final : public QDialog {
    Q_OBJECT
public:
    explicit AlarmLoginDialog(QWidget* parent = nullptr);
    QLineEdit& userEdit() const { return *user_; }
    QLineEdit& passwordEdit() const { return *password_; }

private:
    QLineEdit* user_;
    QLineEdit* password_;
};

class AlarmsWindow final : public QWidget {
    Q_OBJECT
public:
    AlarmsWindow(Dialogs& dialogs, const Clock& clock, const Formats& formats,
                 QWidget* parent = nullptr);

    void setBoard(AlarmBoard* board);
    void setFormats(const Formats& formats);
    // Shows the window on today's journal.
    void open();

    QTableWidget& alarmList() const { return *alarms_; }
    QTableWidget& journalList() const { return *journal_; }
    QLineEdit& commentEdit() const { return *comment_; }
    QComboBox& hoursBox() const { return *hours_; }
    QPushButton& acknowledgeButton() const { return *acknowledge_; }
    QPushButton& shelveButton() const { return *shelve_; }
    QPushButton& logInButton() const { return *logIn_; }
    QDateEdit& journalDate() const { return *date_; }
    AlarmLoginDialog& loginDialog() const { return *login_; }
    // The last refusal or error, or who acts.
    QString message() const;

private:
    void showAlarms();
    void showJournal();
    void showAccess();
    void logInClick();
    void acknowledgeClick();
    void shelveClick();
    // The selected alarm's key; empty when none is selected.
    std::optional<AlarmKey> selectedKey() const;

    Dialogs& dialogs_;
    const Clock& clock_;
    Formats formats_;
    AlarmBoard* board_ = nullptr;
    QLabel* summary_;
    QLabel* message_;
    QPushButton* logIn_;
    QTableWidget* alarms_;
    QLineEdit* comment_;
    QPushButton* acknowledge_;
    QComboBox* hours_;
    QPushButton* shelve_;
    QDateEdit* date_;
    QTableWidget* journal_;
    AlarmLoginDialog* login_;
};

} // namespace lw
