#include "platform/PixelBuffer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace qv {

TEST(PixelBuffer, OutsideMemoryIsUsedInPlaceAndReleasedOnce) {
    std::vector<uint8_t> memory(128 * 3, 0);
    int releases = 0;
    {
        auto buffer = std::make_shared<PixelBuffer>(20, 3, 128, memory.data(), [&] { ++releases; });
        EXPECT_EQ(buffer->data(), memory.data());
        EXPECT_EQ(buffer->row(2), memory.data() + 256);
        EXPECT_EQ(buffer->byteCount(), 384u);
        buffer->fill(1, 2, 3, 4);
        EXPECT_EQ(memory[128 + 4 * 19 + 2], 3);
        EXPECT_EQ(memory[128 + 4 * 20], 0) << "the padding is left alone";
        const auto copy = buffer->copy();
        EXPECT_NE(copy->data(), memory.data());
        EXPECT_EQ(copy->row(2)[4 * 19 + 3], 4);
        EXPECT_EQ(releases, 0);
    }
    EXPECT_EQ(releases, 1);
    EXPECT_THROW(PixelBuffer(20, 3, 100, memory.data(), {}), std::invalid_argument)
        << "stride not a multiple of 64";
    EXPECT_THROW(PixelBuffer(40, 3, 128, memory.data(), {}), std::invalid_argument)
        << "stride below width * 4";
    EXPECT_THROW(PixelBuffer(20, 3, 128, nullptr, {}), std::invalid_argument);
}

} // namespace qv
