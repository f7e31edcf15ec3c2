#pragma once
// The INSTALL and UNINSTALL runs of the collector: its systemd unit "OstrelService1.service",
// written from the packaged template and enabled, or disabled and removed.

#include <QString>

namespace lw {

// The account the unit runs the collector as when INSTALL names none (the package makes it).
inline constexpr char kServiceAccount[] = "ostrel";

// Returns the process exit code. Messages go to standard output (success) or standard error
// (failure, warnings) unless `silent`. `account` is the user the collector runs as, with that
// user's primary group; empty: kServiceAccount, which must then exist.
int installService(bool silent, const QString& account);
int uninstallService(bool silent);

} // namespace lw
