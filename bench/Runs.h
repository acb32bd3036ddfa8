#pragma once

#include "Bench.h"

#include <functional>
#include <string>
#include <vector>

// Whole processes timed, alone beside a floor or in turns with another tool.
namespace bench {

struct ProcessRun {
    double seconds = 0;
    // User and system time: what the process itself cost, whatever else the machine was doing.
    double cpuSeconds = 0;
    long peakKiB = 0;
};

// Runs `tool` with `arguments` in `folder`; a failure throws.
ProcessRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                   const fs::path& folder);

// Applies patch.ips in place to a fresh copy of `original`, file.bin in `folder`; the copy is on
// disk before the tool starts.
ProcessRun applyToACopy(const std::string& tool, const fs::path& folder, const fs::path& original);

double median(std::vector<double> values);

struct Figures {
    double seconds;
    double floor;
    double peakMiB;
    double budgetMiB;
};

// Runs `work` once to warm up and then `runs` times, alternating with the floor.
// `budgetBytes` is what the tool may hold on top of 16 MiB of working memory.
Figures measure(int runs, const std::function<ProcessRun()>& work,
                const std::function<double()>& floorWork, std::size_t budgetBytes);

void printFigures(const char* what, const Figures& figures, std::size_t bytes);

struct PairedFigures {
    double ours;  // median CPU seconds
    double peer;  // median CPU seconds
    double ratio; // the median of ours/peer, run by run
    double oursPeakMiB;
    double peerPeakMiB;
};

// Runs both once to warm up, then `runs` times in turns, so that a drift in the machine's speed
// touches both alike. Times are CPU times: a peer that leaves its output unflushed is not
// flattered by the disk.
PairedFigures measurePaired(int runs, const std::function<ProcessRun()>& ours,
                            const std::function<ProcessRun()>& peer);

} // namespace bench
