#include "RelayStream.h"

#include <gtest/gtest.h>

#include <vector>

using namespace lw;

namespace {

// `count` blocks, each byte telling its block and offset apart.
std::vector<uint8_t> streamOf(int count) {
    std::vector<uint8_t> bytes;
    for (int b = 0; b < count; ++b)
        for (int i = 0; i < kBufferSize; ++i)
            bytes.push_back(static_cast<uint8_t>(b * 31 + i));
    return bytes;
}

RelayBlock blockOf(const std::vector<uint8_t>& stream, size_t index) {
    RelayBlock b;
    std::copy_n(stream.begin() + static_cast<std::ptrdiff_t>(index * b.size()), b.size(),
                b.begin());
    return b;
}

// A stream and the blocks it gave, in the order they came.
struct Feed {
    RelayStream relay;
    std::vector<RelayBlock> blocks;

    void add(std::span<const uint8_t> piece) {
        relay.add(piece, [this](const RelayBlock& b) { blocks.push_back(b); });
    }
    // The stream in pieces that end at `cuts`.
    void addCut(const std::vector<uint8_t>& stream, const std::vector<size_t>& cuts) {
        size_t from = 0;
        for (size_t to : cuts) {
            add(std::span(stream).subspan(from, to - from));
            from = to;
        }
        add(std::span(stream).subspan(from));
    }
};

} // namespace

TEST(RelayStream, BlocksComeWholeAndInOrderWhereverThePiecesEnd) {
    const std::vector<uint8_t> stream = streamOf(3);
    // Two pieces, cut at every offset of the first two blocks: a block whole in one piece, split
    // over two, an empty piece, several blocks in one.
    for (size_t cut = 0; cut <= 2 * kBufferSize; ++cut) {
        Feed f;
        f.addCut(stream, {cut});
        ASSERT_EQ(f.blocks.size(), 3u) << cut;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(f.blocks[i], blockOf(stream, i)) << "cut " << cut << " block " << i;
        EXPECT_EQ(f.relay.held(), 0u);
    }
    // Pieces of every size, so a block spans up to 255 of them.
    for (size_t size = 1; size <= kBufferSize; ++size) {
        std::vector<size_t> cuts;
        for (size_t at = size; at < stream.size(); at += size)
            cuts.push_back(at);
        Feed f;
        f.addCut(stream, cuts);
        ASSERT_EQ(f.blocks.size(), 3u) << size;
        EXPECT_EQ(f.blocks[2], blockOf(stream, 2)) << size;
    }
}

TEST(RelayStream, HoldsNoMoreThanTheUnfinishedBlock) {
    const std::vector<uint8_t> stream = streamOf(40);
    struct Case {
        size_t pieceEnd;
        size_t blocks;
        size_t held;
    };
    const Case cases[] = {
        {0, 0, 0},
        {1, 0, 1},
        {kBufferSize - 1, 0, kBufferSize - 1},
        {kBufferSize, 1, 0},
        {kBufferSize + 1, 1, 1},
        {stream.size() - 1, 39, kBufferSize - 1},
    };
    for (const Case& c : cases) {
        Feed f;
        f.add(std::span(stream).first(c.pieceEnd));
        EXPECT_EQ(f.blocks.size(), c.blocks) << c.pieceEnd;
        EXPECT_EQ(f.relay.held(), c.held) << c.pieceEnd;
    }
}

TEST(RelayStream, AConnectionThatEndsMidBlockLeavesNothingForTheNext) {
    const std::vector<uint8_t> stream = streamOf(2);
    Feed f;
    f.add(std::span(stream).first(kBufferSize + 100));
    EXPECT_EQ(f.relay.drop(), 100u);
    EXPECT_EQ(f.relay.held(), 0u);
    EXPECT_EQ(f.relay.drop(), 0u);

    // The next connection starts with a whole block of its own.
    f.add(std::span(stream).subspan(kBufferSize));
    ASSERT_EQ(f.blocks.size(), 2u);
    EXPECT_EQ(f.blocks[0], blockOf(stream, 0));
    EXPECT_EQ(f.blocks[1], blockOf(stream, 1));
}
