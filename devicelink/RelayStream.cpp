/*
 * Collects stream pieces into one block-sized buffer and hands each block to the sink once it is
 * full.
 */
#include "RelayStream.h"

#include <algorithm>

namespace lw {

void RelayStream::add(std::span<const uint8_t> piece, const BlockSink& onBlock) {
    while (!piece.empty()) {
        const size_t take = std::min(piece.size(), partial_.size() - held_);
        std::copy_n(piece.begin(), take, partial_.begin() + static_cast<std::ptrdiff_t>(held_));
        held_ += take;
        piece = piece.subspan(take);
        if (held_ == partial_.size()) {
            // Reset before the call so the next byte of the piece starts the following block.
            held_ = 0;
            onBlock(partial_);
        }
    }
}

size_t RelayStream::drop() {
    const size_t dropped = held_;
    held_ = 0;
    return dropped;
}

} // namespace lw
