#pragma once

#include "Peers.h"
#include "Runs.h"

#include <optional>
#include <string>
#include <vector>

// The aims the bench holds the tool to, checked case by case and printed together as its final
// lines, so that a missed aim cannot scroll by unseen.
namespace bench {

class Verdicts {
public:
    // `figure` meets the aim when it is at most `limit`.
    void atMost(const std::string& subject, const std::string& aim, double figure, double limit);
    void atLeast(const std::string& subject, const std::string& aim, double figure, double limit);
    // Prints every verdict and gives how many aims were missed.
    int print() const;

private:
    struct Verdict {
        bool met;
        std::string line;
    };
    void add(bool met, const std::string& subject, const std::string& aim, double figure,
             const char* relation, double limit);
    std::vector<Verdict> m_verdicts;
};

// What one case measured.
struct CaseFigures {
    std::string label;
    // The made-up case's name, or empty for a real update.
    std::string kind;
    std::size_t targetBytes = 0;
    std::size_t patchBytes = 0;
    std::optional<Figures> created; // none for the cases made of a patch
    Figures applied{};
    std::optional<PeerOutcome> flips;
};

// The aims for any case:
//  - the patch never larger than Flips', nor create's peak memory above Flips';
//  - peak memory within its budget;
//  - apply within 1.5x of its floor, unless the floor is not 4 times the tool's start;
//  - create within 1.5x of its floor on scattered edits, and at least 250 MiB/s on unrelated
//    files;
//  - at 16 MiB, create within 1.0x of Flips on dense edits, two symbols and short runs, and
//    0.2x on scattered edits;
//  - on a real update, create within 1.0x of Flips.
void judgeCase(Verdicts& verdicts, const CaseFigures& figures, double startSeconds);

// Real updates as a whole: create's median within 0.6x of Flips. `ratios` holds each update's.
void judgeRealUpdates(Verdicts& verdicts, const std::vector<double>& ratios);

} // namespace bench
