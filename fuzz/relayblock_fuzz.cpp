// Any byte stream as the relay stream, cut into pieces by the input itself, with connections
// that end mid-stream: the blocks come whole, in order, exactly as the stream carries them, and
// each is read as the monitor reads a block (status text, or frame check and reading time).
//
// Input: a control byte c, then (c & 0x7F) * 4 + 1 bytes delivered as one piece; when c has
// its high bit set the connection ends before the piece. Repeated to the end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DateTime.h"
#include "Formats.h"
#include "Receiver.h"
#include "RelayStream.h"

namespace {

using namespace lw;

void readBlock(const RelayBlock& block) {
    if (isStatusBlock(block)) {
        if (statusText(block).size() > block.size() - kStatusBlockPrefix.size())
            std::abort();
        return;
    }
    const FrameBuffer rx = FrameBuffer::fromBytes(block);
    if (checkRelayedBlock(rx) == CrcMatch::None)
        return;
    if (const double time = blockTime(rx);
        isValidDateTime(time) && formatDateTime(time, Formats::enUS()).empty())
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RelayStream stream;
    std::vector<uint8_t> sent; // the connection's bytes since its start
    size_t taken = 0;          // of them, the bytes that came out as blocks
    const auto onBlock = [&](const RelayBlock& block) {
        if (sent.size() - taken < block.size() ||
            std::memcmp(block.data(), sent.data() + taken, block.size()) != 0)
            std::abort();
        taken += block.size();
        readBlock(block);
    };

    size_t pos = 0;
    while (pos < size) {
        const uint8_t control = data[pos++];
        const size_t count = std::min<size_t>((control & 0x7Fu) * 4u + 1u, size - pos);
        if (control & 0x80) {
            if (stream.drop() != sent.size() - taken || stream.held() != 0)
                std::abort();
            sent.clear();
            taken = 0;
        }
        sent.insert(sent.end(), data + pos, data + pos + count);
        stream.add({data + pos, count}, onBlock);
        pos += count;
        // Every whole block is out; only the unfinished one is held.
        if (stream.held() != sent.size() - taken || stream.held() >= kBufferSize)
            std::abort();
    }
    return 0;
}
