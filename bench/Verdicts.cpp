/*
 * Turns benchmark measurements into met-or-missed lines. The judge functions choose which aims
 * apply and pass each figure to atMost or atLeast, which compare it and have add store the
 * finished line in the caller's Verdicts. Printing reads only what is stored by then, so it must
 * follow the judging, and an aim that was skipped counts neither as met nor in the total.
 */
#include "Verdicts.h"

#include <cstdio>

namespace bench {

void Verdicts::atMost(const std::string& subject, const std::string& aim, double figure,
                      double limit) {
    // Equality meets the aim, and a NaN figure compares false and so counts as missed.
    add(figure <= limit, subject, aim, figure, "<=", limit);
}

void Verdicts::atLeast(const std::string& subject, const std::string& aim, double figure,
                       double limit) {
    add(figure >= limit, subject, aim, figure, ">=", limit);
}

void Verdicts::add(bool met, const std::string& subject, const std::string& aim, double figure,
                   const char* relation, double limit) {
    // Ratios to two places; counts of bytes whole.
    const int places = limit >= 1000 ? 0 : 2;
    char line[256];
    // A line longer than 255 characters is cut, not overrun. The limit picks the places for both
    // numbers: 1.5 prints as 1.50, 4096 as 4096.
    std::snprintf(line, sizeof line, "%-6s %s: %s %.*f (aim %s %.*f)", met ? "met" : "MISSED",
                  subject.c_str(), aim.c_str(), places, figure, relation, places, limit);
    m_verdicts.push_back({met, line});
}

int Verdicts::print() const {
    int missed = 0;
    std::printf("\nverdicts:\n");
    for (const Verdict& verdict : m_verdicts) {
        std::printf("%s\n", verdict.line.c_str());
        missed += verdict.met ? 0 : 1;
    }
    std::printf("%d of %zu aims missed\n", missed, m_verdicts.size());
    return missed;
}

void judgeCase(Verdicts& verdicts, const CaseFigures& figures, double startSeconds) {
    const std::string& subject = figures.label;
    const double megabytes = static_cast<double>(figures.targetBytes) / kMiB;
    const Figures& applied = figures.applied;
    verdicts.atMost(subject, "apply peak MiB", applied.peakMiB, applied.budgetMiB);
    // With a start of 0.01 s, a floor of 0.03 s gives no verdict and 0.04 s does.
    if (applied.floor >= 4 * startSeconds)
        verdicts.atMost(subject, "apply/floor", applied.seconds / applied.floor, 1.5);
    if (figures.created) {
        const Figures& created = *figures.created;
        verdicts.atMost(subject, "create peak MiB", created.peakMiB, created.budgetMiB);
        if (figures.kind == "scattered edits")
            verdicts.atMost(subject, "create/floor", created.seconds / created.floor, 1.5);
        if (figures.kind == "unrelated files")
            verdicts.atLeast(subject, "create MiB/s", megabytes / created.seconds, 250);
    }
    if (!figures.flips)
        return;
    const PeerOutcome& flips = *figures.flips;
    verdicts.atMost(subject, "create peak MiB, at most Flips'", flips.created.oursPeakMiB,
                    flips.created.peerPeakMiB);
    // Patch sizes are compared only when Flips' own patch produced the target.
    if (flips.madeTarget) {
        verdicts.atMost(subject, "patch bytes, at most Flips'",
                        static_cast<double>(figures.patchBytes),
                        static_cast<double>(flips.patchBytes));
    }
    const bool largest = figures.targetBytes == 16 * kMiB;
    const bool everywhere =
        figures.kind == "dense" || figures.kind == "two symbols" || figures.kind == "short runs";
    // An empty kind, a real update, is held to 1.0 at any size; scattered edits below 16 MiB get
    // no create/flips verdict.
    if (figures.kind.empty() || (largest && everywhere))
        verdicts.atMost(subject, "create/flips", flips.created.ratio, 1.0);
    else if (largest && figures.kind == "scattered edits")
        verdicts.atMost(subject, "create/flips", flips.created.ratio, 0.2);
}

void judgeRealUpdates(Verdicts& verdicts, const std::vector<double>& ratios) {
    if (!ratios.empty())
        verdicts.atMost("real updates", "median create/flips", median(ratios), 0.6);
}

} // namespace bench
