// Measures uips.exe on ROM-like inputs of 1, 4 and 16 MiB, each figure beside its floor: the
// least work any correct tool must do for the same job on this machine, timed in the same run
// (bench/Floors.h). Besides the patches made from the create cases, apply meets two patches whose
// records make the work per record count. Also prints the throughput and the peak memory of the
// tool's process beside its budget, and times the patch maker of the IPS library on its own.
//
// With --real-updates, it runs the pairs of real files that bench/fetch-real-updates gathers
// (two versions of a program each) instead of the made-up cases.
//
// Where Flips or xdelta3 is on PATH, every case with one source is also made and applied by it,
// in turns with ours (bench/Peers.h). The bench ends with its verdicts: every aim, case by case,
// met or missed (bench/Verdicts.h); it exits 1 when any is missed.
//
// usage: uips-bench [RUNS] [--real-updates PAIRS]   (each figure is the median of RUNS runs,
//        5 by default)

#include "Files.h"
#include "Floors.h"
#include "Inputs.h"
#include "Peers.h"
#include "Runs.h"
#include "Verdicts.h"
#include "ips/PatchCreator.h"
#include "ips/PatchFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace bench;

// The patch maker alone, inside this process, beside its floor: comparing every source with the
// target in memory, the least any maker must read.
struct MakerFigures {
    double seconds;
    double floor;
};

MakerFigures measureMaker(int runs, const Case& test) {
    std::vector<mendrel::ips::Bytes> sources(test.sources.begin(), test.sources.end());
    std::vector<double> times;
    std::vector<double> floors;
    for (int i = 0; i <= runs; ++i) {
        auto start = Clock::now();
        const auto patch = mendrel::ips::createPatch(sources, test.target);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        if (!patch.ok())
            throw std::runtime_error("no patch could be made: " + test.name);
        start = Clock::now();
        for (const ByteVector& source : test.sources)
            compareWithTarget(source.data(), source.size(), test.target.data(), test.target.size());
        const double floor = std::chrono::duration<double>(Clock::now() - start).count();
        // The first run warms up.
        if (i > 0) {
            times.push_back(seconds);
            floors.push_back(floor);
        }
    }
    return {median(times), median(floors)};
}

void printMakerFigures(const MakerFigures& figures, std::size_t bytes) {
    std::printf("  %-6s %8.1f ms  floor %7.1f ms  ratio %5.2f  %8.1f MiB/s  (in this process, "
                "files already in memory)\n",
                "maker", figures.seconds * 1000, figures.floor * 1000,
                figures.seconds / figures.floor,
                static_cast<double>(bytes) / kMiB / figures.seconds);
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / kMiB;
}

// Applies patch.ips to a fresh copy of `original` as file.bin in `folder`, beside its floor.
Figures measureApply(int runs, const std::string& tool, const fs::path& folder,
                     const fs::path& original) {
    const fs::path patch = folder / "patch.ips";
    return measure(
        runs, [&] { return applyToACopy(tool, folder, original); },
        [&] { return applyFloorSeconds(original, patch, folder); }, fs::file_size(patch));
}

// What every case shares.
struct Bench {
    std::string tool;
    fs::path folder;
    int runs;
    std::vector<Peer> peers;
    // What starting the tool costs, which no job can go below.
    double startSeconds;
    Verdicts verdicts;
};

// Creates a patch from the case's sources to its target and applies it to the first source,
// each beside its floor, then beside the peers, and judges the figures under `label`. The case is
// let go before the tool runs, so that its process, a copy of this one, does not count it in its
// peak. Gives create's ratio to Flips', where Flips ran.
std::optional<double> benchCase(Bench& bench, Case test, const std::string& label,
                                const std::string& kind) {
    std::vector<std::string> create{"c", "patch.ips"};
    std::vector<fs::path> sourcePaths;
    std::size_t sourceBytes = 0;
    const MakerFigures maker = measureMaker(bench.runs, test);
    for (std::size_t i = 0; i < test.sources.size(); ++i) {
        create.push_back("source" + std::to_string(i) + ".bin");
        sourcePaths.push_back(bench.folder / create.back());
        writeFile(sourcePaths.back(), test.sources[i]);
        sourceBytes += test.sources[i].size();
    }
    CaseFigures figures;
    figures.label = label;
    figures.kind = kind;
    figures.targetBytes = test.target.size();
    create.emplace_back("target.bin");
    const fs::path target = bench.folder / "target.bin";
    writeFile(target, test.target);
    test = {};
    const fs::path patch = bench.folder / "patch.ips";
    const fs::path floorOutput = bench.folder / "floor.out";

    runTool(bench.tool, create, bench.folder);
    figures.patchBytes = fs::file_size(patch);
    figures.created = measure(
        bench.runs, [&] { return runTool(bench.tool, create, bench.folder); },
        [&] { return createFloorSeconds(sourcePaths, target, patch, floorOutput); },
        sourceBytes + figures.targetBytes + figures.patchBytes);

    figures.applied = measureApply(bench.runs, bench.tool, bench.folder, sourcePaths.front());
    if (readWhole(bench.folder / "file.bin") != readWhole(target))
        throw std::runtime_error("the patched file is not the target: " + label);

    std::printf("%s  patch %9zu bytes\n", label.c_str(), figures.patchBytes);
    printFigures("create", *figures.created, figures.targetBytes);
    printMakerFigures(maker, figures.targetBytes);
    printFigures("apply", figures.applied, figures.targetBytes);
    // The peers take one source.
    if (sourcePaths.size() == 1) {
        const PeerJob job{bench.tool, bench.folder, sourcePaths.front(),
                          target,     create,       bench.runs};
        for (const Peer& peer : bench.peers) {
            const std::optional<PeerOutcome> outcome = benchBesidePeer(peer, job);
            if (peer.makesIps)
                figures.flips = outcome;
        }
    }
    std::fflush(stdout);
    for (const fs::path& input : sourcePaths)
        fs::remove(input);
    fs::remove(target);
    judgeCase(bench.verdicts, figures, bench.startSeconds);
    if (!figures.flips)
        return std::nullopt;
    return figures.flips->created.ratio;
}

void benchRecordsCase(Bench& bench, std::size_t size, int which) {
    const fs::path original = bench.folder / "original.bin";
    const fs::path patch = bench.folder / "patch.ips";
    const fs::path file = bench.folder / "file.bin";
    std::string name;
    {
        // Gone before the tool runs, as in benchCase.
        const RecordsCase test = makeRecordsCase(size, which);
        name = test.name;
        writeFile(original, Maker(static_cast<std::uint32_t>(size)).rom(size));
        writeFile(patch, test.patch);
    }
    CaseFigures figures;
    figures.applied = measureApply(bench.runs, bench.tool, bench.folder, original);
    ByteVector expected = readWhole(original);
    if (!mendrel::ips::applyPatch(readWhole(patch), expected).ok() || readWhole(file) != expected)
        throw std::runtime_error("the patched file is wrong: " + name);
    char label[64];
    std::snprintf(label, sizeof label, "%2zu MiB %-16s", size / kMiB, name.c_str());
    figures.label = label;
    figures.kind = name;
    figures.targetBytes = size;
    figures.patchBytes = fs::file_size(patch);
    std::printf("%s  patch %9zu bytes\n", label, figures.patchBytes);
    printFigures("apply", figures.applied, size);
    std::fflush(stdout);
    fs::remove(original);
    fs::remove(patch);
    judgeCase(bench.verdicts, figures, bench.startSeconds);
}

void benchMadeUpCases(Bench& bench) {
    for (const std::size_t size : {1 * kMiB, 4 * kMiB, 16 * kMiB}) {
        for (int which = 0; which < kCaseCount; ++which) {
            Case test = makeCase(size, which);
            char label[64];
            std::snprintf(label, sizeof label, "%2zu MiB %-16s", size / kMiB, test.name.c_str());
            const std::string kind = test.name;
            benchCase(bench, std::move(test), label, kind);
        }
        for (int which = 0; which < kRecordsCaseCount; ++which)
            benchRecordsCase(bench, size, which);
    }
}

// Every pair that bench/fetch-real-updates left in `pairs` (<name>/old and <name>/new), in the
// order of their names.
void benchRealUpdates(Bench& bench, const fs::path& pairs) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(pairs)) {
        if (fs::is_regular_file(entry.path() / "old") && fs::is_regular_file(entry.path() / "new"))
            found.push_back(entry.path());
    }
    if (found.empty())
        throw std::runtime_error("no pairs in " + pairs.string() +
                                 ": run bench/fetch-real-updates first");
    std::sort(found.begin(), found.end());
    std::vector<double> ratios;
    for (const fs::path& pair : found) {
        Case test{pair.filename().string(), {readWhole(pair / "old")}, readWhole(pair / "new")};
        char label[96];
        std::snprintf(label, sizeof label, "%-16s %5.1f MiB", test.name.c_str(),
                      static_cast<double>(test.target.size()) / kMiB);
        if (const auto ratio = benchCase(bench, std::move(test), label, {}))
            ratios.push_back(*ratio);
    }
    judgeRealUpdates(bench.verdicts, ratios);
}

double startSeconds(const std::string& tool, const fs::path& folder, int runs) {
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i)
        times.push_back(runTool(tool, {"--version"}, folder).seconds);
    return median(times);
}

void printPreamble(const Bench& bench) {
    std::printf("uips.exe benchmark: median of %d runs, each beside its floor measured in the same "
                "run\n",
                bench.runs);
    std::printf("floors: create = map the inputs, compare them completely, write and flush the "
                "patch;\n        apply = read the patch's records, copy the file in the kernel, "
                "write each changed page once, flush, and put the copy in the file's place\n");
    std::printf("        maker = the patch maker alone in this process, beside comparing the "
                "inputs in memory\n");
    std::printf("starting the tool costs %.1f ms\n", bench.startSeconds * 1000);
    for (const Peer& peer : bench.peers)
        std::printf("beside a peer: %s, in turns with ours (one source only)\n", peer.path.c_str());
    if (bench.peers.size() < 2)
        std::printf("for every peer: put flips (built with -O2 or more) and xdelta3 "
                    "(tools/install-deps bench) on PATH\n");
}

} // namespace

int main(int argc, char** argv) {
    int runs = 5;
    std::optional<fs::path> realUpdates;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--real-updates" && i + 1 < argc)
            realUpdates = argv[++i];
        else
            runs = std::max(1, std::atoi(argument.c_str()));
    }
    // The tool's process starts as a copy of this one, and its peak memory counts what this one
    // holds at that moment; so inputs live on disk only, and freed buffers go back to the system.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    char folderName[] = "/tmp/uips-bench-XXXXXX";
    if (::mkdtemp(folderName) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    Bench bench{UIPS_EXE, folderName, runs, findPeers(), 0, {}};
    int status = 0;
    try {
        bench.startSeconds = startSeconds(bench.tool, bench.folder, runs);
        printPreamble(bench);
        if (realUpdates) {
            std::printf("real updates: the largest file of each package, old and new version\n");
            benchRealUpdates(bench, *realUpdates);
        } else {
            benchMadeUpCases(bench);
        }
        std::printf("(the tool's process starts as a copy of this one, which held %.1f MiB)\n",
                    residentMiB());
        status = bench.verdicts.print() == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "uips-bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(bench.folder);
    return status;
}
