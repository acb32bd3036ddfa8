/*
 * Starts tools as child processes and reduces repeated runs to medians and peaks. runTool is the
 * base: it forks, waits and reads the resources the child used. measure and measurePaired call
 * their callbacks in alternation after a discarded warm-up, the first judging by wall time against
 * a floor, the second by CPU time against another tool. Both need at least one run, as median
 * cannot take an empty list.
 */
#include "Runs.h"

#include "Files.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

namespace {

double seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

} // namespace

ProcessRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                   const fs::path& folder) {
    // The pointers borrow from tool and arguments, which outlive the call. execv takes non-const
    // pointers and finds the end of the list by the null.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        // Only failures are worth seeing; some peers report success at length.
        const int nothing = ::open("/dev/null", O_WRONLY);
        // A child that cannot get started exits with 126 or 127, which the parent sees as a failed
        // run. _exit skips the parent's copied stdio buffers, which would otherwise be printed
        // twice.
        if (::chdir(folder.c_str()) != 0 || nothing < 0 || ::dup2(nothing, STDOUT_FILENO) < 0)
            ::_exit(126);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    // wait4 reports this one child's usage, so an earlier run's peak cannot leak into this one.
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux gives ru_maxrss in KiB.
    run.peakKiB = usage.ru_maxrss;
    // Death by a signal counts as failure too. The message quotes the first argument, so callers
    // must pass at least one.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(fs::path(tool).filename().string() +
                                 " failed: " + arguments.front());
    return run;
}

ProcessRun applyToACopy(const std::string& tool, const fs::path& folder, const fs::path& original) {
    const fs::path file = folder / "file.bin";
    // The tool changes file.bin in place, so each run needs the original contents again; the
    // patched file stays behind for the caller to check.
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    flushToDisk(file);
    return runTool(tool, {"a", "patch.ips", "file.bin"}, folder);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3.
    return values[values.size() / 2];
}

Figures measure(int runs, const std::function<ProcessRun()>& work,
                const std::function<double()>& floorWork, std::size_t budgetBytes) {
    work();
    std::vector<double> times;
    std::vector<double> floors;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        const ProcessRun run = work();
        times.push_back(run.seconds);
        peak = std::max(peak, run.peakKiB);
        floors.push_back(floorWork());
    }
    // The peak is the highest of all timed runs, not a median. A budgetBytes of 4 MiB gives a
    // budget of 20 MiB.
    return {median(times), median(floors), static_cast<double>(peak) / 1024,
            static_cast<double>(budgetBytes) / kMiB + 16};
}

void printFigures(const char* what, const Figures& figures, std::size_t bytes) {
    std::printf("  %-6s %8.1f ms  floor %7.1f ms  ratio %5.2f  %8.1f MiB/s  peak %6.1f MiB "
                "(budget %6.1f)\n",
                what, figures.seconds * 1000, figures.floor * 1000, figures.seconds / figures.floor,
                static_cast<double>(bytes) / kMiB / figures.seconds, figures.peakMiB,
                figures.budgetMiB);
}

PairedFigures measurePaired(int runs, const std::function<ProcessRun()>& ours,
                            const std::function<ProcessRun()>& peer) {
    ours();
    peer();
    std::vector<double> oursTimes;
    std::vector<double> peerTimes;
    std::vector<double> ratios;
    long oursPeak = 0;
    long peerPeak = 0;
    for (int i = 0; i < runs; ++i) {
        const ProcessRun oursRun = ours();
        const ProcessRun peerRun = peer();
        oursTimes.push_back(oursRun.cpuSeconds);
        peerTimes.push_back(peerRun.cpuSeconds);
        // A run too short for the clock's tick counts as one tick.
        ratios.push_back(std::max(oursRun.cpuSeconds, 1e-3) / std::max(peerRun.cpuSeconds, 1e-3));
        oursPeak = std::max(oursPeak, oursRun.peakKiB);
        peerPeak = std::max(peerPeak, peerRun.peakKiB);
    }
    // The median of the ratios can differ from the ratio of the medians: ours 1, 2, 3 beside 3, 1,
    // 2 gives ratios 0.33, 2 and 1.5, so 1.5 and not 1.
    return {median(oursTimes), median(peerTimes), median(ratios),
            static_cast<double>(oursPeak) / 1024, static_cast<double>(peerPeak) / 1024};
}

} // namespace bench
