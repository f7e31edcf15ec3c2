/*
 * Writes and removes the collector's systemd unit. installService reads the unit template bundled
 * in the program, finds the run-as user and its primary group, checks that the program's path can
 * be put into the unit, fills the template's placeholders and hands the text to ServiceUnit to
 * install. uninstallService only asks ServiceUnit to uninstall. Both report through finish, which
 * turns the outcome into the process exit code and, unless silent, a message.
 */
#include "ServiceInstaller.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <grp.h>
#include <optional>
#include <pwd.h>

#include "ServiceUnit.h"

namespace lw {
namespace {

// A Qt resource path (the leading ':'), so the template is read from inside the program, not from
// disk.
constexpr char kUnitTemplate[] = ":/packaging/OstrelService1.service.in";
// What the unit's ProtectHome= and PrivateTmp= hide from the service.
constexpr const char* kHiddenFolders[] = {"/home/", "/root/", "/run/user/", "/tmp/", "/var/tmp/"};

struct Account {
    QString user;
    QString group;
};

// The user and the name of its primary group, as the system knows them.
std::optional<Account> systemAccount(const QString& user) {
    // Both lookups must succeed: a user whose primary group is unknown also gives nullopt, so
    // @GROUP@ is never filled with nothing.
    const QByteArray name = user.toLocal8Bit();
    const passwd* pw = ::getpwnam(name.constData());
    if (!pw)
        return std::nullopt;
    const group* gr = ::getgrgid(pw->pw_gid);
    if (!gr)
        return std::nullopt;
    return Account{user, QString::fromLocal8Bit(gr->gr_name)};
}

void complain(bool silent, const QString& text) {
    if (!silent)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

// Exit code 0 on success and 1 on failure; the failure text is the unit's own error string, not
// one built here.
int finish(bool ok, const QString& success, const ServiceUnit& unit, bool silent) {
    if (!silent) {
        if (ok)
            std::fprintf(stdout, "%s\n", qPrintable(success));
        else
            std::fprintf(stderr, "%s\n", qPrintable(unit.errorString()));
    }
    return ok ? 0 : 1;
}

} // namespace

int installService(bool silent, const QString& account) {
    QFile file(QString::fromLatin1(kUnitTemplate));
    if (!file.open(QIODevice::ReadOnly)) {
        complain(silent, QStringLiteral("The unit template is missing from the program."));
        return 1;
    }
    // Without USER= the package's account is used, and if it is missing the message says how to
    // create it.
    const QString user = account.isEmpty() ? QString::fromLatin1(kServiceAccount) : account;
    const std::optional<Account> runAs = systemAccount(user);
    if (!runAs) {
        complain(silent,
                 account.isEmpty()
                     ? QStringLiteral("The user %1 that runs the service does not exist: create "
                                      "it (adduser --system --group %1), or name another one "
                                      "with USER=<name>.")
                           .arg(user)
                     : QStringLiteral("There is no user %1 (or its group is unknown).").arg(user));
        return 1;
    }
    const QString program = QCoreApplication::applicationFilePath();
    const std::optional<QString> executable = ServiceUnit::executableWord(program);
    if (!executable) {
        complain(silent, QStringLiteral("systemd cannot start a program whose path holds quotes, "
                                        "backslashes or control characters: %1")
                             .arg(program));
        return 1;
    }
    // These are only warnings and the install goes on after them; the test is by prefix, so both
    // /tmp/x and /home/u/bin match.
    for (const char* hidden : kHiddenFolders)
        if (program.startsWith(QLatin1String(hidden)))
            complain(silent, QStringLiteral("Warning: the unit hides %1 from the service, so it "
                                            "cannot start %2: install the program elsewhere "
                                            "(cmake --install) and run INSTALL from there.")
                                 .arg(QLatin1String(hidden), program));
    // Each placeholder is replaced wherever it occurs; the executable goes in exactly as
    // executableWord returned it.
    const QString text = QString::fromUtf8(file.readAll())
                             .replace(QStringLiteral("@EXECUTABLE@"), *executable)
                             .replace(QStringLiteral("@USER@"), runAs->user)
                             .replace(QStringLiteral("@GROUP@"), runAs->group);
    ServiceUnit unit = ServiceUnit::fromEnvironment(QString::fromLatin1(kServiceName));
    return finish(unit.install(text), QStringLiteral("Service installed successfully."), unit,
                  silent);
}

int uninstallService(bool silent) {
    ServiceUnit unit = ServiceUnit::fromEnvironment(QString::fromLatin1(kServiceName));
    return finish(unit.uninstall(), QStringLiteral("Service uninstalled successfully."), unit,
                  silent);
}

} // namespace lw
