/*
 * Builds the Alarms window and its login dialog, and keeps them in step with whichever AlarmBoard
 * setBoard installs. The board's signals drive the redraws: alarmsChanged redraws the list,
 * journalChanged the journal, accessChanged the buttons, and failed writes into the message label.
 * The act buttons read the selected row's key, kept as text in its first cell, and pass it with
 * the comment field to the board; the date edit asks the board for that day's journal. With no
 * board the tables are empty and the acts disabled.
 */
#include "AlarmsWindow.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "DateTime.h"
#include "Dialogs.h"
#include "LiveDataModel.h"
#include "LiveGridRules.h"

namespace lw {
namespace {

const QStringList kAlarmColumns{"Priority", "Tank",  "Alarm", "State",
                                "Value",    "Limit", "Since", "Acknowledged / Shelved"};
const QStringList kJournalColumns{"Time",     "Tank",  "Alarm", "Transition", "State",
                                  "Priority", "Value", "Limit", "User",       "Comment"};
// A role past Qt::UserRole, so it cannot clash with Qt's own; showAlarms stores each row's key
// text under it in column 0, and selectedKey reads it back.
constexpr int kKeyRole = Qt::UserRole + 1;

// Converts with the view's explicit length, so a view without a terminating null is read
// correctly.
QString q(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// Tank 7 named "North" shows as "7 - North"; an unnamed tank as "7".
QString tankText(uint32_t id, const std::string& name) {
    return name.empty() ? QString::number(id) : QStringLiteral("%1 - %2").arg(id).arg(q(name));
}

// An empty reading shows as an empty cell, not as zero.
QString numberText(const std::optional<double>& v, const Formats& f) {
    return v ? q(formatNumber(*v, f)) : QString();
}

// Read-only tables that select one whole row at a time, so every selected item of the alarm list
// lies on the same row.
QTableWidget* table(const QStringList& columns, QWidget* parent) {
    auto* t = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    t->setHorizontalHeaderLabels(columns);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->hide();
    t->horizontalHeader()->setStretchLastSection(true);
    t->setWordWrap(false);
    return t;
}

// The table owns each new item and deletes any item already in the cell.
void setRow(QTableWidget& t, int row, const QStringList& texts) {
    for (int c = 0; c < texts.size(); ++c)
        t.setItem(row, c, new QTableWidgetItem(texts[c]));
}

} // namespace

AlarmLoginDialog::AlarmLoginDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Log In to the Collector"));
    user_ = new QLineEdit(this);
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("&User:"), user_);
    form->addRow(QStringLiteral("&Password:"), password_);
    form->addRow(buttons);
}

AlarmsWindow::AlarmsWindow(Dialogs& dialogs, const Clock& clock, const Formats& formats,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), dialogs_(dialogs), clock_(clock), formats_(formats) {
    setWindowTitle(QStringLiteral("Alarms"));
    summary_ = new QLabel(this);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    logIn_ = new QPushButton(QStringLiteral("&Log In..."), this);
    alarms_ = table(kAlarmColumns, this);
    comment_ = new QLineEdit(this);
    comment_->setPlaceholderText(QStringLiteral("Comment (acknowledge) or reason (shelve)"));
    comment_->setMaxLength(500);
    acknowledge_ = new QPushButton(QStringLiteral("&Acknowledge"), this);
    hours_ = new QComboBox(this);
    for (const int h : kAlarmShelveHours)
        hours_->addItem(QStringLiteral("%1 h").arg(h), h);
    shelve_ = new QPushButton(QStringLiteral("&Shelve"), this);
    date_ = new QDateEdit(this);
    date_->setCalendarPopup(true);
    date_->setDisplayFormat(QStringLiteral("M/d/yyyy"));
    journal_ = table(kJournalColumns, this);

    auto* top = new QHBoxLayout;
    top->addWidget(summary_, 1);
    top->addWidget(logIn_);
    auto* acts = new QHBoxLayout;
    auto* commentLabel = new QLabel(QStringLiteral("&Comment:"), this);
    commentLabel->setBuddy(comment_);
    acts->addWidget(commentLabel);
    acts->addWidget(comment_, 1);
    acts->addWidget(acknowledge_);
    acts->addWidget(hours_);
    acts->addWidget(shelve_);
    auto* day = new QHBoxLayout;
    auto* dayLabel = new QLabel(QStringLiteral("&Journal of"), this);
    dayLabel->setBuddy(date_);
    day->addWidget(dayLabel);
    day->addWidget(date_);
    day->addStretch(1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(alarms_, 1);
    layout->addLayout(acts);
    layout->addWidget(message_);
    layout->addLayout(day);
    layout->addWidget(journal_, 1);
    resize(1100, 560);

    // Made once and reused: the user name typed last stays filled in for the next login, only the
    // password is cleared.
    login_ = new AlarmLoginDialog(this);
    connect(logIn_, &QPushButton::clicked, this, &AlarmsWindow::logInClick);
    connect(acknowledge_, &QPushButton::clicked, this, &AlarmsWindow::acknowledgeClick);
    connect(shelve_, &QPushButton::clicked, this, &AlarmsWindow::shelveClick);
    // The answer arrives later as journalChanged, which redraws the journal table.
    connect(date_, &QDateEdit::dateChanged, this, [this](QDate d) {
        if (board_)
            board_->showJournal(encodeDateTime({d.year(), d.month(), d.day()}));
    });
    // The act buttons need a selected alarm, so each change of selection updates them.
    connect(alarms_, &QTableWidget::itemSelectionChanged, this, &AlarmsWindow::showAccess);
}

void AlarmsWindow::setBoard(AlarmBoard* board) {
    // Disconnects the old board's signals from this window's slots before the new board is wired.
    if (board_)
        disconnect(board_, nullptr, this, nullptr);
    board_ = board;
    message_->clear();
    if (board_) {
        connect(board_, &AlarmBoard::alarmsChanged, this, &AlarmsWindow::showAlarms);
        connect(board_, &AlarmBoard::journalChanged, this, &AlarmsWindow::showJournal);
        connect(board_, &AlarmBoard::accessChanged, this, &AlarmsWindow::showAccess);
        connect(board_, &AlarmBoard::failed, message_, &QLabel::setText);
    }
    // Redraws everything at once, so the window shows the new board's state, or empty tables for a
    // null board, without waiting for a signal.
    showAlarms();
    showJournal();
    showAccess();
}

void AlarmsWindow::setFormats(const Formats& formats) {
    formats_ = formats;
    showAlarms();
    showJournal();
}

void AlarmsWindow::open() {
    const CivilTime today = decodeDateTime(clock_.now());
    const QDate d(today.year, today.month, today.day);
    // setDate emits dateChanged only when the date changes, so when the edit already shows today
    // the journal is asked for here; otherwise the lambda asks for it after setDate.
    if (date_->date() == d && board_)
        board_->showJournal(encodeDateTime({today.year, today.month, today.day}));
    date_->setDate(d);
    show();
    raise();
    activateWindow();
}

QString AlarmsWindow::message() const {
    return message_->text();
}

void AlarmsWindow::showAlarms() {
    // The key is taken before the rows are rewritten and reselected by key below, so the selection
    // follows its alarm when the list reorders.
    const std::optional<AlarmKey> selected = selectedKey();
    const std::vector<ListedAlarm> none;
    const std::vector<ListedAlarm>& list = board_ ? board_->alarms() : none;
    alarms_->setRowCount(static_cast<int>(list.size()));
    int unacknowledged = 0;
    for (int row = 0; row < static_cast<int>(list.size()); ++row) {
        const ActiveAlarm& a = list[static_cast<size_t>(row)].alarm;
        // Both unacknowledged states count, e.g. one active and one returned unacknowledged among
        // three alarms read "3 alarm(s), 2 unacknowledged."
        if (a.state == AlarmState::ActiveUnacknowledged ||
            a.state == AlarmState::ReturnedUnacknowledged)
            ++unacknowledged;
        // The last column: a shelved alarm shows who shelved it, until when and why; otherwise the
        // acknowledger and comment, or nothing.
        QString who;
        if (a.state == AlarmState::Shelved)
            who = QStringLiteral("%1 until %2: %3")
                      .arg(q(a.shelveUser), q(formatDateTime(a.shelvedUntil, formats_)),
                           q(a.shelveReason));
        else if (!a.ackUser.empty())
            who = QStringLiteral("%1: %2").arg(q(a.ackUser), q(a.ackComment));
        setRow(*alarms_, row,
               {q(priorityText(a.priority)),
                tankText(a.key.tankId, list[static_cast<size_t>(row)].tankName),
                q(conditionWords(a.key.quantity, a.key.condition)), q(stateWords(a.state)),
                numberText(a.value, formats_), numberText(a.limit, formats_),
                a.since ? q(formatDateTime(a.since, formats_)) : QString(), who});
        alarms_->item(row, 0)->setData(kKeyRole, q(alarmKeyText(a.key)));
        // Shelved alarms keep the default background; the others are coloured by priority, passing
        // false only for ReturnedUnacknowledged.
        if (a.state != AlarmState::Shelved)
            alarms_->item(row, 0)->setBackground(LiveDataModel::alarmColour(
                a.priority, a.state != AlarmState::ReturnedUnacknowledged));
        if (selected && *selected == a.key)
            alarms_->selectRow(row);
    }
    alarms_->resizeColumnsToContents();
    summary_->setText(list.empty() ? QStringLiteral("No alarms.")
                                   : QStringLiteral("%1 alarm(s), %2 unacknowledged.")
                                         .arg(list.size())
                                         .arg(unacknowledged));
    // Rewriting the rows can change the selection the buttons depend on, so access is worked out
    // again.
    showAccess();
}

void AlarmsWindow::showJournal() {
    const JournalDay none;
    const JournalDay& day = board_ ? board_->journal() : none;
    const int count = static_cast<int>(day.rows.size());
    journal_->setRowCount(count);
    // Newest first.
    for (int i = 0; i < count; ++i) {
        // Rows are read from the end: with 5 rows, table row 0 holds row 4, so the last written is
        // on top.
        const AlarmJournalRow& r = day.rows[static_cast<size_t>(count - 1 - i)];
        setRow(*journal_, i,
               {q(formatDateTime(r.time, formats_)), tankText(r.tankId, r.tankName),
                r.condition == AlarmCondition::None ? q(quantityWords(r.quantity))
                                                    : q(conditionWords(r.quantity, r.condition)),
                q(transitionText(r.transition)), q(stateWords(r.state)),
                q(priorityText(r.priority)), numberText(r.value, formats_),
                numberText(r.limit, formats_), q(r.user), q(r.comment)});
    }
    journal_->resizeColumnsToContents();
    // An error-free journal leaves an earlier message in place.
    if (!day.error.empty())
        message_->setText(QStringLiteral("Journal: %1").arg(q(day.error)));
}

void AlarmsWindow::showAccess() {
    // Without a board the window treats access as View: lists shown, acts disabled.
    const AlarmBoard::Access access = board_ ? board_->access() : AlarmBoard::Access::View;
    const bool act = access == AlarmBoard::Access::Act && selectedKey().has_value();
    acknowledge_->setEnabled(act);
    shelve_->setEnabled(act);
    // Shown only for remote boards, with the logged-in user's name once there is one.
    logIn_->setVisible(board_ && board_->remote());
    if (board_ && board_->remote())
        logIn_->setText(board_->user().isEmpty()
                            ? QStringLiteral("&Log In...")
                            : QStringLiteral("&Log In... (%1)").arg(board_->user()));
}

std::optional<AlarmKey> AlarmsWindow::selectedKey() const {
    const QList<QTableWidgetItem*> items = alarms_->selectedItems();
    // Any selected cell leads to its row's first cell, where the key is kept.
    for (const QTableWidgetItem* item : items) {
        const QTableWidgetItem* first = alarms_->item(item->row(), 0);
        if (first)
            return alarmKeyFromText(first->data(kKeyRole).toString().toStdString());
    }
    return std::nullopt;
}

void AlarmsWindow::logInClick() {
    if (!board_)
        return;
    // Cleared before showing as well, so a password typed into a cancelled dialog does not
    // reappear next time.
    login_->passwordEdit().clear();
    // Cancel leaves the message and the board untouched.
    if (dialogs_.exec(*login_) != QDialog::Accepted)
        return;
    // The old message is cleared first, so a failure shown afterwards comes from this login.
    message_->clear();
    board_->logIn(login_->userEdit().text(), login_->passwordEdit().text());
    login_->passwordEdit().clear(); // kept nowhere
}

void AlarmsWindow::acknowledgeClick() {
    // Does nothing without a selection or a board; the window sends the comment as typed, and the
    // board refuses a blank one by emitting failed.
    if (const auto key = selectedKey(); key && board_) {
        message_->clear();
        board_->acknowledge(*key, comment_->text());
    }
}

void AlarmsWindow::shelveClick() {
    if (const auto key = selectedKey(); key && board_) {
        message_->clear();
        // The hours come from the chosen entry's item data, so "8 h" gives 8; the board checks
        // them and the reason.
        board_->shelve(*key, hours_->currentData().toInt(), comment_->text());
    }
}

} // namespace lw
