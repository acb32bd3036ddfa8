#pragma once

#include "ips/PatchCreator.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <vector>

namespace mendrel::ips::testing {

namespace reference {

inline constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max() / 4;

inline void lower(std::size_t& cost, std::size_t candidate) {
    cost = std::min(cost, candidate);
}

// For a run starting at `at` and `longest` bytes long at most: inside[k], the cheapest literals
// that put back the bytes unlike the run's value among the first k bytes of the run.
template <typename MayStart>
std::vector<std::size_t> insideRunCosts(Bytes target, std::size_t at, std::size_t longest,
                                        const MayStart& mayStart) {
    std::vector<std::size_t> inside(longest + 1, kNever);
    inside[0] = 0;
    for (std::size_t k = 0; k < longest; ++k) {
        if (inside[k] == kNever)
            continue;
        if (target[at + k] == target[at])
            lower(inside[k + 1], inside[k]);
        if (!mayStart(at + k))
            continue;
        for (std::size_t size = 1; k + size <= longest; ++size)
            lower(inside[k + size], inside[k] + 5 + size);
    }
    return inside;
}

} // namespace reference

// The size of the smallest patch that turns every source into the target, by the plainest
// dynamic programme over the record model that createPatch optimises: records side by side,
// where a run (of the target's byte at its start) may be followed by literals inside its span
// that put back the bytes unlike it. Nothing is shared with the optimiser but that model; it is
// meant to be checked by reading. It takes time n * R * R for records of at most R bytes, so it
// is run with small record limits. nullopt when no patch can be made.
inline std::optional<std::size_t> smallestPatchSize(std::span<const Bytes> sources, Bytes target,
                                                    const RecordLimits& limits) {
    using namespace reference;
    const std::size_t n = target.size();
    const bool truncates = std::any_of(sources.begin(), sources.end(),
                                       [n](Bytes source) { return source.size() > n; });
    const bool grows = std::any_of(sources.begin(), sources.end(),
                                   [n](Bytes source) { return source.size() < n; });
    if (truncates && n > limits.maxTruncation)
        return std::nullopt;

    // A byte may be left unwritten where every source holds the target's byte already (past a
    // short source's end the file gets a zero), except the last one when a source must grow.
    const auto mayLeave = [&](std::size_t at) {
        if (grows && at + 1 == n)
            return false;
        return std::all_of(sources.begin(), sources.end(), [&](Bytes source) {
            return at < source.size() ? source[at] == target[at] : target[at] == 0;
        });
    };
    const auto mayStart = [&](std::size_t at) {
        return at <= limits.maxOffset && at != limits.forbiddenOffset;
    };

    // best[i]: the cheapest records, all ending by i, that leave every byte before i right.
    std::vector<std::size_t> best(n + 1, kNever);
    best[0] = 0;
    for (std::size_t at = 0; at < n; ++at) {
        if (best[at] == kNever)
            continue;
        if (mayLeave(at))
            lower(best[at + 1], best[at]);
        if (!mayStart(at))
            continue;
        const std::size_t longest = std::min<std::size_t>(limits.maxRecordSize, n - at);
        for (std::size_t size = 1; size <= longest; ++size)
            lower(best[at + size], best[at] + 5 + size);
        const std::vector<std::size_t> inside = insideRunCosts(target, at, longest, mayStart);
        for (std::size_t size = 1; size <= longest; ++size) {
            if (inside[size] != kNever)
                lower(best[at + size], best[at] + 8 + inside[size]);
        }
    }
    if (best[n] == kNever)
        return std::nullopt;
    // "PATCH", "EOF" and the truncation size.
    return 5 + 3 + (truncates ? 3 : 0) + best[n];
}

} // namespace mendrel::ips::testing
