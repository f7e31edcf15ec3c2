/*
 * Turns the owner's reports of sent requests, accepted frames and reply time-outs into link events
 * from LinkHealth and, at line speed, into lineFreed. At line speed each request starts a
 * single-shot reply timer sized by the line timing and the register count. The line is freed by
 * whichever comes first: a reply from the awaited address, or the timer running out.
 */
#include "PollPacer.h"

#include "RegisterMap.h"

namespace lw {

PollPacer::PollPacer(const Clock& clock, QObject* parent) : QObject(parent), clock_(clock) {
    replyTimer_.setSingleShot(true);
    // Precise, because the reply time-out is short and a coarse timer may fire noticeably late,
    // stretching every poll cycle.
    replyTimer_.setTimerType(Qt::PreciseTimer);
    connect(&replyTimer_, &QTimer::timeout, this, &PollPacer::timedOut);
}

void PollPacer::setPacing(bool lineSpeed, const LineTiming& line) {
    // Leaving line speed stops a running reply timer, so no later time-out frees the line;
    // switching line speed on leaves any running timer as it is.
    if (!lineSpeed)
        replyTimer_.stop();
    lineSpeed_ = lineSpeed;
    line_ = line;
}

void PollPacer::setUnits(std::span<const PolledUnit> units) {
    // Stopping first means a reply awaited from the old list neither times out nor counts against
    // the new units.
    stop();
    health_.setUnits(units);
}

void PollPacer::requestSent(int address, int registerCount) {
    report(health_.requestSent(address, clock_.now()));
    if (lineSpeed_)
        replyTimer_.start(replyTimeoutMs(line_, registerCount));
}

void PollPacer::frameAccepted(const FrameBuffer& rx, int registerCount) {
    const int address = rx[reg::kAddressByte];
    // Checked before replyAccepted updates the health; a frame from another unit still counts for
    // that unit's health but does not free the line.
    const bool awaited = health_.awaiting() == address;
    report(health_.replyAccepted(address, clock_.now(), frameTankIds(rx, registerCount)));
    if (lineSpeed_ && awaited) {
        replyTimer_.stop();
        emit lineFreed();
    }
}

void PollPacer::stop() {
    replyTimer_.stop();
    health_.forgetAwaited();
}

void PollPacer::timedOut() {
    report(health_.replyTimedOut());
    if (lineSpeed_)
        emit lineFreed();
}

void PollPacer::report(const std::optional<LinkEvent>& event) {
    if (event)
        emit linkEvent(*event);
}

} // namespace lw
