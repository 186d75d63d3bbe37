// Chain facts by one walk per unknown stretch: a chain is followed until it
// meets a cluster already known, ends, or comes back to itself (a loop,
// whose clusters all see the loop's length); the clusters on the way are
// then known from the last back to the first.
#include "image/fat_chains.hpp"

namespace zrk::image {

ChainIndex::ChainIndex(std::uint32_t cluster_count,
                       std::function<std::uint32_t(std::uint32_t)> next,
                       std::function<bool(std::uint32_t)> inside)
    : next_(std::move(next)),
      inside_(std::move(inside)),
      facts_(std::size_t{cluster_count} + 2),
      on_path_(std::size_t{cluster_count} + 2) {}

// A cluster whose chain goes on as `after` says.
void ChainIndex::settle(std::uint32_t cluster, const Facts& after) {
    Facts& f = facts_[cluster];
    f.length = after.length + 1;
    if (inside_(cluster)) {
        f.inside = after.inside + 1;
        f.first_outside = after.first_outside;
    } else {
        f.inside = 0;
        f.first_outside = cluster;
    }
}

// The clusters path_[start..] form a loop: from each, the chain holds the
// whole loop once.
void ChainIndex::settle_cycle(std::size_t start) {
    const std::size_t n = path_.size() - start;
    std::size_t outside = n;  // a place on the loop whose cluster is not inside
    for (std::size_t i = 0; i < n && outside == n; ++i)
        if (!inside_(path_[start + i])) outside = i;
    for (std::size_t step = 0; step < n; ++step) {
        // Backwards round the loop from the cluster before `outside`.
        const std::size_t i = outside == n ? n - 1 - step : (outside + n - step) % n;
        Facts& f = facts_[path_[start + i]];
        f.length = static_cast<std::uint32_t>(n);
        if (outside == n) {
            f.inside = static_cast<std::uint32_t>(n);
            f.first_outside = 0;
        } else if (i == outside || !inside_(path_[start + i])) {
            f.inside = 0;
            f.first_outside = path_[start + i];
        } else {
            const Facts& after = facts_[path_[start + (i + 1) % n]];
            f.inside = after.inside + 1;
            f.first_outside = after.first_outside;
        }
    }
}

ChainIndex::Facts ChainIndex::facts(std::uint32_t first) {
    if (facts_[first].length != 0) return facts_[first];
    path_.clear();
    Facts after;  // what follows the last cluster of the path
    for (std::uint32_t c = first;;) {
        if (facts_[c].length != 0) {
            after = facts_[c];
            break;
        }
        if (on_path_[c] != 0) {
            const std::size_t start = on_path_[c] - 1;
            settle_cycle(start);
            after = facts_[path_[start]];
            for (std::size_t i = start; i < path_.size(); ++i) on_path_[path_[i]] = 0;
            path_.resize(start);
            break;
        }
        path_.push_back(c);
        on_path_[c] = static_cast<std::uint32_t>(path_.size());
        c = next_(c);
        if (c == 0) break;  // the chain ends after the last cluster of the path
    }
    for (std::size_t i = path_.size(); i-- > 0;) {
        settle(path_[i], after);
        after = facts_[path_[i]];
        on_path_[path_[i]] = 0;
    }
    return facts_[first];
}

}  // namespace zrk::image
