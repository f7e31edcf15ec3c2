#pragma once

#include <QLocale>
#include <memory>

#include "Formats.h"
#include "MonthAliases.h"

namespace lw {

// The formats the programs use, from a locale: its long time format without any time-zone
// part, decimal separator, time separator and abbreviated month names; the short date is
// always "M/d/yyyy" with "/".
Formats formatsFromLocale(const QLocale& locale = QLocale::system());

// The month names that history files may be named with, for a reader whose own formats are
// `own`: its own names, the C locale's and those of every locale Qt knows, each as
// formatsFromLocale gives them to the writer. The locales are read once per process, and the
// names are gathered once for each set of own names.
std::shared_ptr<const MonthAliases> historyMonthAliases(const Formats& own);

} // namespace lw
