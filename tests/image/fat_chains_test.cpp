// The chain facts of a whole FAT worked out once: lengths up to an end, a
// break or a loop, the clusters inside the image, and the FAT read once per
// cluster however many chains share their clusters.
#include <gtest/gtest.h>

#include <map>

#include "image/fat_chains.hpp"

namespace zrk::test {
namespace {

// A FAT as a map of next clusters (absent: the chain ends) and the first
// cluster that lies past the image's end.
struct Fat {
    std::map<std::uint32_t, std::uint32_t> next;
    std::uint32_t first_outside = 1000;
    std::size_t reads = 0;

    image::ChainIndex index(std::uint32_t clusters) {
        return image::ChainIndex(
            clusters,
            [this](std::uint32_t c) -> std::uint32_t {
                ++reads;
                const auto found = next.find(c);
                return found == next.end() ? 0 : found->second;
            },
            [this](std::uint32_t c) { return c < first_outside; });
    }
};

TEST(ChainIndex, LengthsEndAtTheEndOrWhereAChainComesBack) {
    Fat fat;
    fat.next = {{2, 3}, {3, 4},             // 2 3 4, then the end
                {10, 11}, {11, 12}, {12, 10},  // a loop of three
                {20, 21}, {21, 11}};         // into the loop
    image::ChainIndex index = fat.index(50);
    EXPECT_EQ(index.facts(2).length, 3u);
    EXPECT_EQ(index.facts(3).length, 2u);
    EXPECT_EQ(index.facts(4).length, 1u);
    EXPECT_EQ(index.facts(11).length, 3u);
    EXPECT_EQ(index.facts(20).length, 5u);  // 20 21 11 12 10
    EXPECT_EQ(index.facts(21).length, 4u);
    EXPECT_EQ(index.facts(30).length, 1u);
    EXPECT_EQ(index.facts(20).inside, 5u);
    EXPECT_EQ(index.facts(20).first_outside, 0u);
}

TEST(ChainIndex, TheFirstClusterPastTheImageIsNamed) {
    Fat fat;
    fat.first_outside = 40;
    fat.next = {{2, 3}, {3, 45}, {45, 4},          // leaves the image and comes back
                {30, 41}, {41, 31}, {31, 30}};      // a loop with one cluster outside
    image::ChainIndex index = fat.index(50);
    const image::ChainIndex::Facts two = index.facts(2);
    EXPECT_EQ(two.length, 4u);
    EXPECT_EQ(two.inside, 2u);
    EXPECT_EQ(two.first_outside, 45u);
    EXPECT_EQ(index.facts(4).inside, 1u);
    for (std::uint32_t start : {30u, 31u, 41u}) EXPECT_EQ(index.facts(start).length, 3u);
    EXPECT_EQ(index.facts(31).inside, 2u);  // 31 30, then 41
    EXPECT_EQ(index.facts(30).inside, 1u);
    EXPECT_EQ(index.facts(41).inside, 0u);
    EXPECT_EQ(index.facts(31).first_outside, 41u);
}

// Thousands of chains sharing one long tail (cross-linked files of a
// damaged or hostile image) read each FAT entry once.
TEST(ChainIndex, SharedClustersAreFollowedOnce) {
    Fat fat;
    const std::uint32_t clusters = 4000;
    for (std::uint32_t c = 2; c < clusters + 1; ++c) fat.next[c] = c + 1;
    image::ChainIndex index = fat.index(clusters);
    for (std::uint32_t start = clusters + 1; start >= 2; --start)
        ASSERT_EQ(index.facts(start).length, clusters + 2 - start);
    for (std::uint32_t start = 2; start <= clusters + 1; ++start) (void)index.facts(start);
    EXPECT_EQ(fat.reads, clusters);
}

}  // namespace
}  // namespace zrk::test
