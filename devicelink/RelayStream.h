#pragma once
// The relay stream cut into its blocks. The stream has no delimiters: it is nothing but whole
// 255-byte blocks, one after the other, and TCP delivers it in whatever pieces it makes, so a
// block may span any number of pieces and a piece may hold many blocks.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "RelayBlock.h"

namespace lw {

class RelayStream {
public:
    using BlockSink = std::function<void(const RelayBlock&)>;

    // Adds the next piece of the stream and hands every block that it completes to `onBlock`, in
    // stream order. What is left of an unfinished block is kept for the next piece: never more
    // than one block less one byte, however large the piece. `onBlock` must not add to this
    // stream.
    void add(std::span<const uint8_t> piece, const BlockSink& onBlock);

    // Bytes of the unfinished block, 0 to 254.
    size_t held() const { return held_; }

    // The connection ended: the unfinished block can never be completed, and the next
    // connection starts on a block boundary. Returns the number of bytes dropped.
    size_t drop();

private:
    RelayBlock partial_{};
    size_t held_ = 0;
};

} // namespace lw
