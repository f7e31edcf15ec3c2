/*
 * Builds each log line once and hands it to the file, the observer or both, deciding from the
 * atomic levels before any lock is taken.
 */
#include "ServiceLog.h"

#include <utility>

#include "AppendFile.h"
#include "DateTime.h"

namespace lw {

ServiceLog::ServiceLog(std::filesystem::path file, Formats formats, const Clock& clock)
    : file_(std::move(file)), formats_(std::move(formats)), clock_(clock) {}

void ServiceLog::setObserver(LineObserver observer) {
    LineObserver old;
    {
        const std::lock_guard lock(observerLock_);
        // The old observer is destroyed only after observerLock_ is released, so what it captured
        // is torn down without the lock held.
        old = std::exchange(observer_, std::move(observer));
        hasObserver_ = static_cast<bool>(observer_);
    }
    // `old` is destroyed here, outside the lock.
}

void ServiceLog::Log(std::string_view text, int level) {
    const bool written = level <= debugLevel_;
    const bool observed = hasObserver_ && level <= observerLevel_;
    if (!written && !observed)
        return;
    std::string line = formatDateTime(clock_.now(), formats_);
    line += ' ';
    line += text;
    if (written) {
        std::lock_guard lock(writeLock_);
        appendToFile(file_, line + "\r\n");
    }
    if (observed) {
        const std::lock_guard lock(observerLock_);
        // Checked again under the lock, since hasObserver_ was read without it and the observer
        // may have been cleared since.
        if (observer_)
            observer_(line, level);
    }
}

} // namespace lw
