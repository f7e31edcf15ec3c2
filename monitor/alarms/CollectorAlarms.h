#pragma once
// Service mode: the collector runs the alarm engine, and its console's API is where the operator
// sees and acts on its alarms. A login (one of the console's users) gives a session cookie and a
// CSRF token, kept in memory only; the list is asked for every two seconds, the journal when
// the list changes or an act went through.

#include <QNetworkAccessManager>
#include <QPointer>
#include <QTimer>
#include <functional>

#include "AlarmBoard.h"

class QNetworkReply;

namespace lw {

class CollectorAlarms final : public AlarmBoard {
    Q_OBJECT
public:
    static constexpr int kPollMs = 2000;
    static constexpr int kDefaultPort = 8080;

    explicit CollectorAlarms(QObject* parent = nullptr);

    // Where the console is: the collector's address and the console's port. A change ends the
    // session.
    void setServer(const QString& host, int port);
    QString server() const;
    // Asks the collector while running; stopped, it forgets the session and the lists.
    void setRunning(bool running);
    bool running() const { return poll_.isActive(); }
    // Asks for the list at once.
    void refresh();

    Access access() const override { return access_; }
    bool remote() const override { return true; }
    QString user() const override { return user_; }
    void logIn(const QString& user, const QString& password) override;
    void showJournal(double date) override;

protected:
    void doAcknowledge(const AlarmKey& key, const std::string& comment) override;
    void doShelve(const AlarmKey& key, int hours, const std::string& reason) override;

private:
    using Handler = std::function<void(int status, const QByteArray& body)>;
    void send(const QString& method, const QString& path, const QByteArray& body, Handler onAnswer);
    void act(const QString& path, const QJsonObject& body);
    void setAccess(Access access);
    void endSession();
    // The reason of a refused request, in words.
    QString refusal(int status, const QByteArray& body) const;

    QNetworkAccessManager network_;
    QString host_ = QStringLiteral("localhost");
    int port_ = kDefaultPort;
    QTimer poll_;
    Access access_ = Access::LogInFirst;
    QString user_;
    QByteArray csrf_;
    QString version_;          // of the list shown
    double journalWanted_ = 0; // the day the window asked for, asked again as the list changes
    QString lastError_;
    uint64_t session_ = 0; // answers to an earlier session or server are dropped
};

} // namespace lw
