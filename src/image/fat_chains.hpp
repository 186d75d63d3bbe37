// What every cluster chain of a FAT holds, worked out once for the whole FAT,
// so that checking every file of an image costs the FAT's size and the
// number of files, not their product: files that share clusters (damage, or
// a hostile image) do not walk the same chain again and again.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace zrk::image {

class ChainIndex {
public:
    // Clusters are 2 .. cluster_count + 1. `next` gives the data cluster that
    // follows one in its chain, or 0 where the chain ends or breaks;
    // `inside` whether a cluster's bytes lie wholly inside the image.
    ChainIndex(std::uint32_t cluster_count, std::function<std::uint32_t(std::uint32_t)> next,
               std::function<bool(std::uint32_t)> inside);

    struct Facts {
        // Distinct clusters from the first on, before the chain ends, breaks
        // or comes back to one of them.
        std::uint32_t length = 0;
        // How many of those lie wholly inside the image before the first
        // that does not, which is `first_outside` (0 when all do).
        std::uint32_t inside = 0;
        std::uint32_t first_outside = 0;
    };
    // The facts of the chain starting at `first`, a data cluster.
    Facts facts(std::uint32_t first);

private:
    void settle_cycle(std::size_t start);
    void settle(std::uint32_t cluster, const Facts& after);

    std::function<std::uint32_t(std::uint32_t)> next_;
    std::function<bool(std::uint32_t)> inside_;
    std::vector<Facts> facts_;           // length 0: not worked out yet
    std::vector<std::uint32_t> on_path_;  // 1 + place on the path being followed, or 0
    std::vector<std::uint32_t> path_;
};

}  // namespace zrk::image
