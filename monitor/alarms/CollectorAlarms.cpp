/*
 * Talks to the collector's console over HTTP with JSON. logIn posts the credentials and keeps the
 * returned user, CSRF token and role. refresh polls the alarm list on the timer, showJournal
 * fetches one day's journal, and acknowledge and shelve post through act. Every request goes
 * through send, which tags it with the current session_ number and drops its answer if endSession
 * or a login has raised that number since. A list whose version matches the one shown is skipped;
 * a changed list is parsed with alarmOf, published with setAlarms and followed by the journal day
 * the window last asked for.
 */
#include "CollectorAlarms.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "DateTime.h"

namespace lw {
namespace {

const QString kUnreachable = QStringLiteral("The collector's console at %1 cannot be reached: %2");
const QString kLoginRefused =
    QStringLiteral("Login refused: the user name or the password is wrong.");
const QString kTooManyLogins =
    QStringLiteral("Login refused: too many failed logins from this computer. Try again later.");
const QString kViewerOnly = QStringLiteral(
    "%1 may only view the alarms: acknowledging and shelving need an operator or an admin.");
const QString kSessionEnded = QStringLiteral("The login to the collector has ended: log in again.");
const QString kRefused = QStringLiteral("The collector refused: %1 (HTTP %2).");

// A missing member, or one that is not a string, gives an empty string, since QJsonValue::toString
// returns an empty string for other types.
std::string text(const QJsonObject& o, const char* name) {
    return o.value(QLatin1String(name)).toString().toStdString();
}

// Only a JSON number gives a value; a missing member, null or a numeric string gives nullopt, so
// an absent value stays apart from zero.
std::optional<double> number(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(QLatin1String(name));
    return v.isDouble() ? std::optional<double>(v.toDouble()) : std::nullopt;
}

// An ISO 8601 time with its offset, as the plant's local date-time.
double localTime(const QJsonObject& o, const char* name) {
    // A missing or unparsable text gives 0, which rowOf takes as no time. A valid one is moved to
    // this computer's time zone before its fields are encoded, so a time sent with another offset
    // shows at the local wall-clock time.
    const QDateTime t =
        QDateTime::fromString(o.value(QLatin1String(name)).toString(), Qt::ISODateWithMs);
    if (!t.isValid())
        return 0;
    const QDateTime local = t.toLocalTime();
    const QDate d = local.date();
    const QTime tm = local.time();
    return encodeDateTime(
        {d.year(), d.month(), d.day(), tm.hour(), tm.minute(), tm.second(), tm.msec()});
}

// Parses a text member with the given parser and falls back to otherwise when the member is
// missing or not recognised, so one unknown value does not drop the whole entry.
template <typename T>
T enumOf(const QJsonObject& o, const char* name, std::optional<T> (*fromText)(std::string_view),
         T otherwise) {
    return fromText(text(o, name)).value_or(otherwise);
}

// Only the key is required: an entry whose Key does not parse gives nullopt and refresh skips it,
// while every other member falls back to a default.
std::optional<ListedAlarm> alarmOf(const QJsonObject& o) {
    const auto key = alarmKeyFromText(text(o, "Key"));
    if (!key)
        return std::nullopt;
    ListedAlarm l;
    ActiveAlarm& a = l.alarm;
    a.key = *key;
    a.state = enumOf(o, "State", &stateFromText, AlarmState::Normal);
    // Underlying defaults to the state read just above, and priority to what priorityOf gives for
    // the key's condition, so these lines depend on the ones before them.
    a.underlying = enumOf(o, "Underlying", &stateFromText, a.state);
    a.priority = enumOf(o, "Priority", &priorityFromText, priorityOf(key->condition));
    a.since = localTime(o, "Since");
    a.value = number(o, "Value");
    a.limit = number(o, "Limit");
    // A missing ShelvedUntil gives 0, as localTime does for any unreadable time.
    a.shelvedUntil = localTime(o, "ShelvedUntil");
    a.ackUser = text(o, "AckUser");
    a.ackComment = text(o, "AckComment");
    a.shelveUser = text(o, "ShelveUser");
    a.shelveReason = text(o, "ShelveReason");
    l.tankName = text(o, "TankName");
    return l;
}

// Unlike alarmOf, a row needs a known Source and Transition and a readable Time; without any of
// them it is skipped. The tank id is read as a number and truncated, and a missing Tank gives 0.
std::optional<AlarmJournalRow> rowOf(const QJsonObject& o) {
    AlarmJournalRow r;
    r.time = localTime(o, "Time");
    r.tankId = static_cast<uint32_t>(o.value(QLatin1String("Tank")).toDouble());
    r.tankName = text(o, "TankName");
    const auto source = sourceFromText(text(o, "Source"));
    const auto transition = transitionFromText(text(o, "Transition"));
    if (!source || !transition || r.time == 0)
        return std::nullopt;
    r.source = *source;
    r.transition = *transition;
    r.quantity = enumOf(o, "Quantity", &quantityFromText, AlarmQuantity::None);
    r.condition = enumOf(o, "Condition", &conditionFromText, AlarmCondition::None);
    r.state = enumOf(o, "State", &stateFromText, AlarmState::Normal);
    r.priority = enumOf(o, "Priority", &priorityFromText, AlarmPriority::Low);
    r.value = number(o, "Value");
    r.limit = number(o, "Limit");
    r.user = text(o, "User");
    r.comment = text(o, "Comment");
    return r;
}

} // namespace

// The timer only triggers refresh; it runs between setRunning(true) and setRunning(false), and
// running() reports whether it is active.
CollectorAlarms::CollectorAlarms(QObject* parent) : AlarmBoard(parent) {
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &CollectorAlarms::refresh);
}

// The same host and port do nothing, so the session survives. A new address ends the session,
// since its cookie and token belong to the old console, and asks the new one at once when polling.
void CollectorAlarms::setServer(const QString& host, int port) {
    if (host == host_ && port == port_)
        return;
    host_ = host;
    port_ = port;
    endSession();
    if (running())
        refresh();
}

QString CollectorAlarms::server() const {
    return QStringLiteral("%1:%2").arg(host_).arg(port_);
}

// Starting asks at once instead of waiting a full interval for the first tick; stopping also ends
// the session, clearing the user, token and list.
void CollectorAlarms::setRunning(bool running) {
    if (running == this->running())
        return;
    if (running) {
        poll_.start();
        refresh();
    } else {
        poll_.stop();
        endSession();
    }
}

// Raising session_ first makes send's handler drop every answer still in flight. The new cookie
// jar has network_ as its parent, and clearing version_ makes the next list show even if its
// version is unchanged.
void CollectorAlarms::endSession() {
    ++session_;
    csrf_.clear();
    user_.clear();
    version_.clear();
    lastError_.clear();
    network_.setCookieJar(new QNetworkCookieJar(&network_)); // the old session's cookie goes
    setAccess(Access::LogInFirst);
    setAlarms({});
}

// accessChanged is emitted only on a real change, so repeated polls do not signal the window.
void CollectorAlarms::setAccess(Access access) {
    if (access == access_)
        return;
    access_ = access;
    emit accessChanged();
}

// Adds the JSON content type only when there is a body, and the CSRF token only on requests other
// than GET once a login gave one.
void CollectorAlarms::send(const QString& method, const QString& path, const QByteArray& body,
                           Handler onAnswer) {
    QNetworkRequest request(QUrl(QStringLiteral("http://%1%2").arg(server(), path)));
    // A transfer that stalls for five poll intervals (10 000 ms with kPollMs at 2000) is aborted
    // and then counts as unreachable below.
    request.setTransferTimeout(kPollMs * 5);
    if (!body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (!csrf_.isEmpty() && method != QStringLiteral("GET"))
        request.setRawHeader("X-CSRF-Token", csrf_);
    QNetworkReply* reply = network_.sendCustomRequest(request, method.toLatin1(), body);
    // Copied so the handler can compare it with session_ when the answer arrives.
    const uint64_t session = session_;
    connect(reply, &QNetworkReply::finished, this, [this, reply, session, onAnswer] {
        // deleteLater comes before the session check, so dropped replies are freed too.
        reply->deleteLater();
        if (session != session_)
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Status 0 means no HTTP answer at all. An unchanged message is emitted only once instead
        // of on every poll, until an answer arrives or the text changes.
        if (status == 0) {
            const QString error = kUnreachable.arg(server(), reply->errorString());
            if (error != lastError_)
                emit failed(error);
            lastError_ = error;
            return;
        }
        // Any HTTP answer, even a refusal, clears lastError_, so the next network failure is
        // reported again.
        lastError_.clear();
        onAnswer(status, reply->readAll());
    });
}

// 401 and 403 get fixed texts. Otherwise the JSON error member is used, or the trimmed body when
// there is none: status 500 with {"error":"disk full"} gives "The collector refused: disk full
// (HTTP 500)."
QString CollectorAlarms::refusal(int status, const QByteArray& body) const {
    if (status == 401)
        return kSessionEnded;
    if (status == 403)
        return kViewerOnly.arg(user_.isEmpty() ? QStringLiteral("This login") : user_);
    const QJsonObject o = QJsonDocument::fromJson(body).object();
    QString why = o.value(QLatin1String("error")).toString();
    if (why.isEmpty())
        why = QString::fromUtf8(body).trimmed();
    return kRefused.arg(why).arg(status);
}

void CollectorAlarms::logIn(const QString& user, const QString& password) {
    // The old session ends first, so its token is not sent with the login and its pending answers
    // are dropped.
    endSession();
    const QByteArray body = QJsonDocument(QJsonObject{{"user", user}, {"password", password}})
                                .toJson(QJsonDocument::Compact);
    send(QStringLiteral("POST"), QStringLiteral("/api/login"), body,
         [this](int status, const QByteArray& answer) {
             if (status == 401) {
                 emit failed(kLoginRefused);
                 return;
             }
             if (status == 429) {
                 emit failed(kTooManyLogins);
                 return;
             }
             if (status != 200) {
                 emit failed(refusal(status, answer));
                 return;
             }
             const QJsonObject o = QJsonDocument::fromJson(answer).object();
             // This handler has already passed its own session check, so the raise only drops
             // requests still pending, such as a poll sent while the login was on its way.
             ++session_; // a list asked for before the login would end it
             user_ = o.value(QLatin1String("user")).toString();
             csrf_ = o.value(QLatin1String("csrf")).toString().toLatin1();
             // Any role other than viewer is given Act.
             const bool viewer = o.value(QLatin1String("role")).toString() == "viewer";
             setAccess(viewer ? Access::View : Access::Act);
             if (viewer)
                 emit failed(kViewerOnly.arg(user_));
             refresh();
         });
}

void CollectorAlarms::refresh() {
    send(QStringLiteral("GET"), QStringLiteral("/api/alarms"), {},
         [this](int status, const QByteArray& answer) {
             if (status == 401) {
                 // Nobody is logged in (and the console lets nobody view without), or the
                 // session ended.
                 if (access_ != Access::LogInFirst) {
                     // A board still at LogInFirst gets 401 on every poll. So only the loss of
                     // View or Act is reported, once, before endSession puts access back to
                     // LogInFirst.
                     emit failed(kSessionEnded);
                     endSession();
                 }
                 return;
             }
             // Other statuses are ignored here; the next poll tries again.
             if (status != 200)
                 return;
             if (access_ == Access::LogInFirst)
                 setAccess(Access::View); // the console lets anyone view
             const QJsonObject o = QJsonDocument::fromJson(answer).object();
             // toVariant().toString() takes the version as a number or a string: 42 gives "42".
             const QString version = o.value(QLatin1String("version")).toVariant().toString();
             // An unchanged non-empty version skips parsing; an empty one is always parsed again,
             // because it cannot show a change.
             if (version == version_ && !version.isEmpty())
                 return;
             version_ = version;
             std::vector<ListedAlarm> list;
             for (const QJsonValue& v : o.value(QLatin1String("alarms")).toArray())
                 if (auto a = alarmOf(v.toObject()))
                     list.push_back(std::move(*a));
             setAlarms(std::move(list));
             // The journal is asked again only when the list changed, and only once the window has
             // asked for a day.
             if (journalWanted_ != 0)
                 showJournal(journalWanted_);
         });
}

void CollectorAlarms::showJournal(double date) {
    // The day is kept so refresh can ask again. Only the calendar day of the encoded date-time is
    // sent, as an ISO yyyy-MM-dd query value.
    journalWanted_ = date;
    const CivilTime day = decodeDateTime(date);
    const QString path = QStringLiteral("/api/alarms/journal?date=%1")
                             .arg(QDate(day.year, day.month, day.day).toString(Qt::ISODate));
    send(QStringLiteral("GET"), path, {}, [this, date](int status, const QByteArray& answer) {
        // A 401 is left to the list poll, which reports the ended session; other refusals are
        // reported here.
        if (status != 200) {
            if (status != 401)
                emit failed(refusal(status, answer));
            return;
        }
        const QJsonObject o = QJsonDocument::fromJson(answer).object();
        JournalDay d;
        // found and error are passed on as the collector gives them; rows that rowOf rejects are
        // left out.
        d.found = o.value(QLatin1String("found")).toBool();
        d.error = o.value(QLatin1String("error")).toString().toStdString();
        for (const QJsonValue& v : o.value(QLatin1String("rows")).toArray())
            if (auto r = rowOf(v.toObject()))
                d.rows.push_back(std::move(*r));
        setJournal(date, std::move(d));
    });
}

// Used by both acknowledge and shelve. The body goes as compact JSON, and send adds the CSRF token
// because the method is POST.
void CollectorAlarms::act(const QString& path, const QJsonObject& body) {
    send(QStringLiteral("POST"), path, QJsonDocument(body).toJson(QJsonDocument::Compact),
         [this](int status, const QByteArray& answer) {
             if (status == 200) {
                 version_.clear(); // the list and the journal follow at once
                 refresh();
                 return;
             }
             // The refusal is reported first; a 401 then also ends the session, so the window asks
             // for a login again.
             emit failed(refusal(status, answer));
             if (status == 401)
                 endSession();
         });
}

void CollectorAlarms::doAcknowledge(const AlarmKey& key, const std::string& comment) {
    act(QStringLiteral("/api/alarms/ack"), {{"key", QString::fromStdString(alarmKeyText(key))},
                                            {"comment", QString::fromStdString(comment)}});
}

void CollectorAlarms::doShelve(const AlarmKey& key, int hours, const std::string& reason) {
    act(QStringLiteral("/api/alarms/shelve"), {{"key", QString::fromStdString(alarmKeyText(key))},
                                               {"hours", hours},
                                               {"reason", QString::fromStdString(reason)}});
}

} // namespace lw
