/*
 * Implements the poller's listener: each callback turns a serial-line event into log lines. An
 * accepted frame goes through a fixed sequence: it is stamped with the clock, saved atomically to
 * its per-unit file, forwarded to the monitors through the hooks, and then handed to the LastData
 * update. The hooks supply the signal-test answer, the relay, the poll-list reload and the link
 * mail. Nothing here waits on the network or the mail.
 */
#include "ServicePipeline.h"

#include <string>

#include "AtomicFile.h"
#include "DateTime.h"
#include "FrameTanks.h"
#include "PollList.h"
#include "RelayBlock.h"
#include "TankTableFile.h"

namespace lw {

std::filesystem::path savedFramePath(const std::filesystem::path& folder, uint16_t id) {
    return folder / savedFrameFileName(id);
}

ServicePipeline::ServicePipeline(std::filesystem::path folder, const Formats& formats,
                                 const Clock& clock, LogSink& log, ServicePipelineHooks& hooks)
    : folder_(folder), formats_(formats), clock_(clock), log_(log), hooks_(hooks),
      update_(std::move(folder), formats, log, hooks) {}

void ServicePipeline::removeStaleTempFiles() {
    int removed = 0;
    std::error_code error;
    // With the error_code overload, a folder that cannot be listed ends the loop without throwing.
    // A file that cannot be removed is skipped and not counted.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
        const auto target = atomicTempTarget(entry.path().filename().string());
        // The monitor's files may be in the middle of a save right now: only our own.
        if (!target || (*target != kLastDataFile && !savedFrameFileId(*target)))
            continue;
        std::error_code removeError;
        if (std::filesystem::remove(entry.path(), removeError))
            ++removed;
    }
    if (removed > 0)
        log_.Log("Removed " + std::to_string(removed) + " stale temporary files.", 1);
}

void ServicePipeline::bytesArrived() {
    log_.Log("ComPortTriggerAvail.", 5);
}

void ServicePipeline::logReceived() {
    log_.Log("Serial Data Received on COM" + std::to_string(portNumber_) + ".", 1);
}

// R200 frames are announced before their check, R300 frames after a good one.
void ServicePipeline::r200FrameComplete() {
    logReceived();
}

void ServicePipeline::crcError(FrameKind kind) {
    if (kind == FrameKind::ShortR200) {
        log_.Log("CRC Error.", 0);
        return;
    }
    // For R300 kinds a date line goes first. A short R300 frame's CRC error is logged at level 0,
    // a long one at level 1.
    log_.Log("DATE=" + formatDateTime(clock_.now(), formats_), 1);
    log_.Log("CRC Error!", kind == FrameKind::ShortR300 ? 0 : 1);
}

void ServicePipeline::typeLearned(int address, int type) {
    log_.Log("Modify Tank " + std::to_string(address) + " Display Type = " + std::to_string(type),
             1);
}

// The signal-test answer goes out before the frame is stored and decoded.
void ServicePipeline::frameChecked(FrameKind kind, FrameBuffer& rx) {
    if (kind != FrameKind::ShortR200)
        logReceived();
    if (isSignalTestReply(rx) && hooks_.answerSignalTest(rx))
        log_.Log(kWirelessTestText, 1);
}

void ServicePipeline::frameAccepted(FrameKind kind, FrameBuffer& rx) {
    // A single clock reading stamps the block and is passed to the update, so the saved file, the
    // relayed block and the table rows carry the same time.
    const double now = clock_.now();
    setBlockTime(rx, now);
    log_.Log("Save LastData.", 1);
    // Saved after setBlockTime, so the file and the forwarded block both hold the stamped time.
    saveFrame(savedFrameId(kind, rx), rx);
    if (kind == FrameKind::ShortR200)
        log_.Log("Send List.", 7);
    hooks_.forward(std::span<const uint8_t, kBufferSize>(rx.block(), kBufferSize));
    update_.update(kind, rx, now);
}

void ServicePipeline::beforeRequest() {
    hooks_.beforeRequest();
}

void ServicePipeline::bytesRefused(int count) {
    // One line per refused byte: a count of 3 writes three "PutChar Error" lines at level 0.
    for (int i = 0; i < count; ++i)
        log_.Log("PutChar Error", 0);
}

void ServicePipeline::requestSent(int address) {
    log_.Log(pollLogText(clock_.now(), formats_, address), 2);
}

void ServicePipeline::unitLinkChanged(const LinkEvent& event) {
    log_.Log(linkEventText(event), 0);
    hooks_.SendLinkEmail(event);
}

void ServicePipeline::saveFrame(uint16_t id, const FrameBuffer& rx) {
    const std::filesystem::path file = savedFramePath(folder_, id);
    // Replaced whole, so a monitor's catch-up never reads half a block.
    const std::error_code error = replaceFileAtomically(
        file, std::string_view(reinterpret_cast<const char*>(rx.block()), kBufferSize),
        Durability::Atomic);
    // A failed save is only logged; the frame still goes on to the relay and the table.
    if (error)
        log_.Log("ERROR: " + file.filename().string() + ": " + error.message(), 0);
}

} // namespace lw
