#pragma once

#include "ips/PatchFormat.h"
#include "ips/Result.h"
#include "ips/creator/NeededPositions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

namespace mendrel::ips {

// The format's limits on record placement. Creating a patch respects them; tests shrink them so
// an exhaustive search can check the optimiser right at its edges.
struct RecordLimits {
    std::uint32_t maxRecordSize = kMaxRecordSize;
    std::uint32_t maxOffset = kMaxOffset;
    std::uint32_t forbiddenOffset = kEndMarkerOffset;
    std::uint32_t maxTruncation = kMaxTruncation;
};

// What a patch must do, found by comparing every source with the target once: the bytes it
// must write, and whether it must cut the file to the target's length. Making the patch from it
// reads only the target, so a caller may let go of the sources in between.
struct PatchPlan {
    creator::NeededPositions needed;
    bool truncates = false;
    RecordLimits limits;
};

// Fails with TargetTooLongToCut when a source is longer than the target and the target longer
// than a truncation size can hold. `comparedUpTo` is told how far the sources have been read.
Result<PatchPlan> planPatch(std::span<const Bytes> sources, Bytes target,
                            const RecordLimits& limits = {},
                            const creator::ComparedUpTo& comparedUpTo = {});

// Takes a piece of a patch being written: its bytes and where in the patch they go. False stops
// the writing.
using PieceWriter = std::function<bool(std::uint64_t offset, Bytes piece)>;

// The smallest patch that carries out a plan, found but not yet written: how long it is, and its
// bytes on demand. It reads the plan and the target it was found for, which must outlive it.
class SmallestPatch {
public:
    SmallestPatch(SmallestPatch&&) noexcept;
    SmallestPatch& operator=(SmallestPatch&&) noexcept;
    ~SmallestPatch();

    std::uint64_t size() const;

    // Writes the whole patch through `write`, from its end towards its start, in pieces of up to
    // 64 KiB (a long literal's data whole): a large patch never has to lie in memory at once.
    // Once only: the layout is used up as it is written. False where `write` refused a piece.
    bool writeTo(const PieceWriter& write);

private:
    struct Layout;
    friend Result<SmallestPatch> findSmallestPatch(const PatchPlan& plan, Bytes target);
    explicit SmallestPatch(std::unique_ptr<Layout> layout);

    std::unique_ptr<Layout> m_layout;
};

// Finds the smallest patch that carries out `plan` (see createPatch); fails with TargetTooLarge
// when a byte that has to be written lies beyond every record's reach.
Result<SmallestPatch> findSmallestPatch(const PatchPlan& plan, Bytes target);

// The smallest patch that carries out `plan` (see the other createPatch), whole in memory.
Result<std::vector<std::uint8_t>> createPatch(const PatchPlan& plan, Bytes target);

// Creates the smallest patch that turns every one of `sources` into `target`, among patches whose
// records lie side by side, except that a run may be followed by literals inside it: a byte is
// written wherever any source differs from the target or is too short to have it, and a truncation
// size is added when any source is longer than the target. Fails with TargetTooLarge when a byte
// that has to be written lies beyond every record's reach, or when the target is too long for the
// truncation size it needs.
Result<std::vector<std::uint8_t>> createPatch(std::span<const Bytes> sources, Bytes target,
                                              const RecordLimits& limits = {});

} // namespace mendrel::ips
