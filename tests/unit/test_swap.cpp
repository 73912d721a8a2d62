#include "tembra_readers.h"
#include "tembra_writers.h"

#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <vector>

namespace {

// Counts around the swap's blocks of 64 elements, so that both its block
// loop and the elements after the last block are covered.
const size_t counts[] = {0, 1, 3, 63, 64, 65, 127, 129, 1001};

// Each element's bytes reversed, and nothing beyond the count touched.
template <typename Word>
void check_swapped(size_t count)
{
    const size_t size = sizeof(Word);
    std::vector<unsigned char> bytes((count + 1) * size);
    for (size_t k = 0; k < bytes.size(); k++)
        bytes[k] = (unsigned char)(k * 7 + 3);
    std::vector<unsigned char> swapped(bytes);
    tembra_swap_bytes(swapped.data(), count, size);
    for (size_t e = 0; e < count; e++) {
        for (size_t b = 0; b < size; b++)
            ASSERT_EQ(swapped[e * size + b], bytes[e * size + size - 1 - b]) << count << " elements of " << size;
    }
    EXPECT_EQ(memcmp(swapped.data() + count * size, bytes.data() + count * size, size), 0)
        << "the element after " << count << " of " << size << " bytes changed";
}

TEST(Swap, ReversesTheBytesOfEveryElementOfAnyCount)
{
    for (size_t count : counts) {
        check_swapped<uint16_t>(count);
        check_swapped<uint32_t>(count);
        check_swapped<uint64_t>(count);
    }
}

TEST(Swap, LeavesBytesAsTheyAre)
{
    unsigned char bytes[] = {1, 2, 3, 4, 5};
    tembra_swap_bytes(bytes, sizeof bytes, 1);
    const unsigned char expected[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(memcmp(bytes, expected, sizeof bytes), 0);
}

} // namespace
