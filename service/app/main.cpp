// OstrelService: the collector. Without switches it runs in the foreground until SIGTERM or
// SIGINT; INSTALL and UNINSTALL manage its systemd unit (USER=<name> beside INSTALL: the account
// it runs as), SILENT keeps them quiet; SETTINGS prints the settings it would run with; USER
// keeps the web console's users.

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QString>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <vector>

#include "LocaleFormats.h"
#include "OstrelService1.h"
#include "Paths.h"
#include "ServiceInstaller.h"
#include "ServiceLog.h"
#include "SettingsReport.h"
#include "SystemClock.h"
#include "UserCommand.h"
#include "WebConsole.h"

namespace {

// A configuration error (sysexits.h's EX_CONFIG): the unit's RestartPreventExitStatus, so
// systemd does not restart a service that would only fail again.
constexpr int kExitConfig = 78;

struct Switches {
    bool install = false;
    bool uninstall = false;
    bool settings = false;
    bool silent = false;
    bool valid = true;
    QString account; // USER=<name>, as written
};

// Switches are words, in any case, with or without a leading '/', '-' or "--".
Switches parseSwitches(const QStringList& args) {
    Switches s;
    const QLatin1String accountKey("USER=");
    for (qsizetype i = 1; i < args.size(); ++i) {
        QString word = args[i];
        while (word.startsWith('-') || word.startsWith('/'))
            word.remove(0, 1);
        if (word.startsWith(accountKey, Qt::CaseInsensitive)) {
            s.account = word.mid(accountKey.size());
            s.valid = s.valid && !s.account.isEmpty();
            continue;
        }
        word = word.toUpper();
        if (word == QLatin1String("INSTALL"))
            s.install = true;
        else if (word == QLatin1String("UNINSTALL"))
            s.uninstall = true;
        else if (word == QLatin1String("SILENT"))
            s.silent = true;
        else if (word == QLatin1String("SETTINGS"))
            s.settings = true;
        else
            s.valid = false;
    }
    s.valid = s.valid && int(s.install) + int(s.uninstall) + int(s.settings) <= 1 &&
              (s.account.isEmpty() || s.install);
    return s;
}

// SIGTERM and SIGINT stop the service; SIGHUP is taken so that a closing terminal does not
// end it. They are read from a descriptor on the event loop, where the service lives.
int blockStopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    return signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

int printSettings() {
    const lw::Profile machine(lw::SettingsScope::Machine);
    for (const QString& line : lw::machineSettingsReport(machine))
        std::fprintf(stdout, "%s\n", qPrintable(line));
    return machine.check() ? kExitConfig : 0;
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc > 1 && QString::fromLocal8Bit(argv[1]).toUpper() == QLatin1String("USER")) {
        const std::vector<std::string> args(argv + 2, argv + argc);
        return lw::runUserCommand(args, QFile::encodeName(lw::consoleUsersPath()).toStdString(),
                                  lw::passwordFromStandardInput, std::cout, std::cerr);
    }
    // Before Qt starts any thread, so that every thread inherits the mask.
    const int signalFd = blockStopSignals();
    QCoreApplication app(argc, argv);
    const Switches switches = parseSwitches(app.arguments());
    if (!switches.valid) {
        std::fprintf(stderr, "usage: OstrelService [INSTALL [USER=name] | UNINSTALL] [SILENT] | "
                             "SETTINGS | USER ADD name role | USER DEL name | USER LIST\n");
        return 2;
    }
    if (switches.install)
        return lw::installService(switches.silent, switches.account);
    if (switches.uninstall)
        return lw::uninstallService(switches.silent);
    if (switches.settings)
        return printSettings();

    // Without its folder the service could keep no table, history or log, and would poll on
    // without a word: a mistyped OSTREL_HOME is refused like an unreadable settings file.
    if (const QString folder = lw::programFolder(); !QFileInfo(folder).isDir()) {
        std::fprintf(
            stderr, "OstrelService: the program folder %s (OSTREL_HOME) is missing or no folder.\n",
            qPrintable(folder));
        ::close(signalFd);
        return kExitConfig;
    }
    const lw::Formats formats = lw::formatsFromLocale();
    const lw::SystemClock clock;
    lw::ServiceLog log(QFile::encodeName(lw::programFile(lw::kServiceLogFile)).toStdString(),
                       formats, clock);
    // A daemon that cannot read its configuration refuses to run rather than guess: defaults
    // would poll another port and listen on every address.
    if (const auto fault = lw::Profile(lw::SettingsScope::Machine).check()) {
        const QString line = lw::settingsFaultLine(*fault);
        log.Log(line.toStdString(), 0);
        std::fprintf(stderr,
                     "OstrelService: %s\nThe service does not start with settings it "
                     "cannot read; `OstrelService SETTINGS` shows what it reads.\n",
                     qPrintable(line));
        ::close(signalFd);
        return kExitConfig;
    }
    {
        lw::OstrelService1 service(log, formats, clock);
        service.ServiceCreate();

        QSocketNotifier notifier(signalFd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
            signalfd_siginfo info;
            while (::read(signalFd, &info, sizeof info) == sizeof info) {
                if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGINT) {
                    log.Log("Service Stop", 0);
                    app.quit();
                }
            }
        });
        log.Log("Service Start", 0);
        log.Log("Service Execute.", 0);
        app.exec();
        log.Log("Service Execute Terminated.", 0);
    }
    ::close(signalFd);
    return 0;
}
