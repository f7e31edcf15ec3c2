/*
 * Mails the scheduled live report and the alarm and link reports to the rows of the schedule file
 * through the outbox, and keeps each row's last sending time in that file. A scheduled pass sends
 * one mail at a time: continuePass submits the next due row, and rowDone resumes from that row's
 * result. An alarm report goes to every alarm-change row at once as one outbox group, and
 * alarmDone saves after the last result. Sendings not yet saved wait in unsaved_ and are applied
 * again to any schedule reloaded before the save.
 */
#include "ReportMailer.h"

#include <QFile>
#include <QFileInfo>

#include "AlarmReport.h"
#include "LiveReport.h"
#include "ScheduleRules.h"
#include "TableFile.h"

namespace lw {
namespace {

// The outbox group of the scheduled pass; alarm reports count up from 1.
constexpr uint64_t kPassGroup = 0;
constexpr char kDamagedSuffix[] = ".damaged";

std::filesystem::path pathOf(const QString& file) {
    return QFile::encodeName(file).toStdString();
}

bool unreachable(const SmtpOutcome& o) {
    // A refused recipient does not count: the server answered, and only that address was turned
    // away.
    return o.result == SmtpOutcome::Result::Failed && !o.recipientRefused;
}

} // namespace

ReportMailer::ReportMailer(ReportMailerHooks& hooks, MailOutbox& outbox, const Clock& clock,
                           const Formats& formats, QString emailFile, LogSink* log, QObject* parent)
    : QObject(parent), hooks_(hooks), outbox_(outbox), clock_(clock), formats_(formats),
      emailFile_(std::move(emailFile)), log_(log), ScheduleData_(std::vector<ScheduleRow>()) {}

void ReportMailer::loadSchedule() {
    emailFile_.forget();
    // A missing file leaves an empty schedule, dropping any earlier rows.
    if (!QFile::exists(emailFile_.path()))
        ScheduleData_.emplace();
    reloadScheduleIfChanged();
}

bool ReportMailer::reloadScheduleIfChanged() {
    const QString& file = emailFile_.path();
    bool loaded = false;
    try {
        loaded = emailFile_.reloadIfChanged(
            [&] { lw::loadSchedule(ScheduleData_, pathOf(file), formats_); });
    } catch (const TableFileError& e) {
        // The damaged file is copied beside itself with ".damaged" added, after any older copy is
        // removed, because QFile::copy does not overwrite.
        hooks_.scheduleFileError(e.what());
        const QString copy = file + QLatin1String(kDamagedSuffix);
        QFile::remove(copy);
        hooks_.scheduleFileError(QFile::copy(file, copy)
                                     ? "kept as " + QFileInfo(copy).fileName().toStdString()
                                     : "could not be kept as " + copy.toStdString());
        // Counted as loaded, so the caller treats the schedule as read and the unsaved sendings
        // below are applied to it.
        loaded = true;
    } catch (const std::exception& e) {
        // Nothing of it was read, and nothing could be copied either: the rows stay as they were.
        hooks_.scheduleFileError(e.what());
        loaded = true;
    }
    // The file does not hold them yet: without them those rows would be sent again.
    if (loaded && ScheduleData_)
        for (const Sending& s : unsaved_)
            recordLastSent(*ScheduleData_, s.row, s.index, s.when);
    return loaded;
}

void ReportMailer::writeSchedule() {
    lw::saveSchedule(ScheduleData_, pathOf(emailFile_.path()), formats_);
    emailFile_.noteWritten();
    // Cleared only after the save has returned; if it throws, the sendings stay in unsaved_ for
    // the next save.
    unsaved_.clear();
    emit scheduleSaved();
}

bool ReportMailer::saveSchedule() {
    try {
        writeSchedule();
    } catch (const std::exception& e) {
        hooks_.scheduleFileError(e.what());
        return false;
    }
    return true;
}

void ReportMailer::EmailTimerTimer() {
    if (!hooks_.mayMail())
        return;
    log("EmailTimerTimer.", 5);
    // While a pass is still waiting on its mail, this tick does not start a second one.
    if (pass_.running)
        return;
    hooks_.passStarting();
    pass_ = {true, 0, false};
    continuePass();
}

void ReportMailer::continuePass() {
    const double now = clock_.now();
    for (; ScheduleData_ && pass_.next < ScheduleData_->size(); ++pass_.next) {
        // A copy, because the schedule may be reloaded while this row's mail is out.
        const ScheduleRow row = (*ScheduleData_)[pass_.next];
        if (!scheduleRowDue(row, now, formats_, log_))
            continue;
        const std::string address = row.Email.value_or("");
        LiveReportBodies bodies;
        try {
            // Each due row gets a report built at this pass's time, and a failure to build one
            // ends the whole pass.
            bodies = hooks_.liveReport(now);
        } catch (const std::exception& e) {
            hooks_.mailFailed({address, e.what(), false, {}, false});
            finishPass();
            return;
        }
        MailOutbox::Job job{hooks_.mailSettings(),
                            {address, liveReportTitle(now, formats_), std::move(bodies.text),
                             std::move(bodies.html), ""},
                            EmptyHost::Skip};
        outbox_.submit(
            std::move(job),
            [this, row, index = pass_.next](const SmtpOutcome& o) { rowDone(row, index, o); },
            kPassGroup);
        // Only one mail of the pass is out at a time, and rowDone carries the walk on; group 0
        // ties it to no other mail.
        return;
    }
    finishPass();
}

void ReportMailer::rowDone(const ScheduleRow& row, size_t index, const SmtpOutcome& outcome) {
    const std::string address = row.Email.value_or("");
    if (!outcome.done()) {
        hooks_.mailFailed({address, outcome.error, false, {}, unreachable(outcome)});
        // A refused recipient skips only its own row; any other failure ends the pass.
        if (!outcome.recipientRefused) {
            finishPass();
            return;
        }
        pass_.next = index + 1;
        continuePass();
        return;
    }
    hooks_.reportSent(address);
    const std::optional<size_t> at = recordSending(row, index);
    pass_.sent |= at.has_value();
    // The walk resumes after the index where the sending was recorded, or after `index` when
    // nothing was recorded: recorded at 4, next is 5.
    pass_.next = at.value_or(index) + 1;
    continuePass();
}

std::optional<size_t> ReportMailer::recordSending(const ScheduleRow& row, size_t index) {
    if (!ScheduleData_)
        return std::nullopt;
    const double now = clock_.now();
    // Uses the time the result came back, not the time the pass started.
    const std::optional<size_t> at = recordLastSent(*ScheduleData_, row, index, now);
    if (at) {
        // Keeps one entry per row and index, so a second sending to the same row replaces the
        // first.
        std::erase_if(unsaved_, [&](const Sending& s) {
            return s.index == *at && sameScheduleRow(s.row, row);
        });
        unsaved_.push_back({row, *at, now});
    }
    return at;
}

bool ReportMailer::saveSendings() {
    // The operator may have applied a new schedule while the mail was out: it is taken in, with
    // the sending times, rather than overwritten with the rows it replaced.
    if (hooks_.scheduleEditedElsewhere())
        reloadScheduleIfChanged();
    return saveSchedule();
}

void ReportMailer::finishPass() {
    // A pass that sent nothing leaves the file alone.
    if (pass_.sent)
        saveSendings();
    pass_.running = false;
    log("Email Done.", 5);
    emit passFinished();
}

void ReportMailer::SendAlarmEmail(const AlarmEmailArgs& args, const std::string& errorText) {
    if (!hooks_.mayMail())
        return;
    log("SendAlarmEmail.", 5);
    // With no alarm-change rows, the report bodies are not built at all.
    if (alarmRows().empty())
        return;
    const double now = clock_.now();
    const std::string html = alarmReportHtml(args, now, formats_);
    const std::string text = alarmReportText(args, now, formats_);
    mailAlarmRows({"", args.Subject, text, html, args.AttachmentName}, errorText);
}

void ReportMailer::SendLinkEmail(const LinkReport& report, const std::string& errorText) {
    if (!hooks_.mayMail())
        return;
    mailAlarmRows({"", report.subject, report.text, report.html, ""}, errorText);
}

std::vector<std::pair<size_t, ScheduleRow>> ReportMailer::alarmRows() const {
    std::vector<std::pair<size_t, ScheduleRow>> rows;
    for (size_t i = 0; ScheduleData_ && i < ScheduleData_->size(); ++i)
        if ((*ScheduleData_)[i].DataType == kScheduleOnAlarmChange)
            rows.emplace_back(i, (*ScheduleData_)[i]);
    return rows;
}

void ReportMailer::mailAlarmRows(const MailContent& mail, const std::string& errorText) {
    const auto rows = alarmRows();
    if (rows.empty())
        return;
    auto batch =
        std::make_shared<AlarmBatch>(AlarmBatch{nextGroup_++, rows.size(), false, errorText});
    for (const auto& [index, row] : rows) {
        MailOutbox::Job job{hooks_.mailSettings(), mail, EmptyHost::Skip};
        job.mail.SendTo = row.Email.value_or("");
        outbox_.submit(
            std::move(job),
            [this, batch, row, index](const SmtpOutcome& o) { alarmDone(batch, row, index, o); },
            batch->group);
    }
}

void ReportMailer::alarmDone(const std::shared_ptr<AlarmBatch>& batch, const ScheduleRow& row,
                             size_t index, const SmtpOutcome& outcome) {
    --batch->remaining;
    const std::string address = row.Email.value_or("");
    if (outcome.done()) {
        hooks_.alarmSent(address);
        if (recordSending(row, index))
            batch->sent = true;
    } else if (outcome.result != SmtpOutcome::Result::Cancelled) {
        hooks_.mailFailed({address, outcome.error, true, batch->errorText, unreachable(outcome)});
    } // Cancelled: an earlier row's failure, already reported, ended this change's mail.
    if (batch->remaining > 0)
        return;
    // The schedule is saved once per change, and only if some row's sending was recorded.
    if (batch->sent && saveSendings())
        log("Send Alarm Save", 2);
    emit alarmReportFinished();
}

void ReportMailer::log(const char* text, int level) {
    if (log_)
        log_->Log(text, level);
}

} // namespace lw
