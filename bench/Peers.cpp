/*
 * Finds the other patch tools on PATH and runs them on the same job as ours, in alternation.
 * findPeers turns the known programs into full paths; benchBesidePeer then measures creating and
 * applying, in that order, since applying reads the peer.patch that creating left in the job's
 * folder. A peer's failure ends only that comparison, while a failure of our own tool passes on to
 * the caller.
 */
#include "Peers.h"

#include "Files.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace bench {

namespace {

std::string findOnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "";
    for (std::size_t from = 0; from <= folders.size();) {
        // find gives npos after the last colon, and min turns that into the end of the string. The
        // next from is then past the end, which stops the loop.
        const std::size_t to = std::min(folders.find(':', from), folders.size());
        const fs::path candidate = fs::path(folders.substr(from, to - from)) / program;
        // An empty entry, as between two colons, is skipped.
        if (to > from && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        from = to + 1;
    }
    return {};
}

// The file names are relative because runTool changes into the job's folder first. For xdelta3, -f
// lets repeated runs overwrite the earlier output.
std::vector<std::string> createArguments(const Peer& peer, const std::string& source) {
    if (peer.makesIps)
        return {"--create", "--ips", source, "target.bin", "peer.patch"};
    return {"-e", "-f", "-s", source, "target.bin", "peer.patch"};
}

std::vector<std::string> applyArguments(const Peer& peer, const std::string& source) {
    if (peer.makesIps)
        return {"--apply", "peer.patch", source, "peer.bin"};
    return {"-d", "-f", "-s", source, "peer.patch", "peer.bin"};
}

void printPaired(const char* what, const Peer& peer, const PairedFigures& figures) {
    std::printf("  %-6s ours %8.1f ms  %-7s %8.1f ms  ours/%s %5.2f  peak %6.1f / %6.1f MiB "
                "(CPU time, paired runs)\n",
                what, figures.ours * 1000, peer.name.c_str(), figures.peer * 1000,
                peer.name.c_str(), figures.ratio, figures.oursPeakMiB, figures.peerPeakMiB);
}

// Sets a peer's failure apart from our tool's, since runTool reports both as a plain
// runtime_error.
struct PeerFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

ProcessRun runPeer(const Peer& peer, const std::vector<std::string>& arguments,
                   const fs::path& folder) {
    try {
        return runTool(peer.path, arguments, folder);
    } catch (const std::runtime_error& error) {
        throw PeerFailed(error.what());
    }
}

} // namespace

std::vector<Peer> findPeers() {
    std::vector<Peer> peers;
    for (const Peer& known : {Peer{"flips", "flips", true}, Peer{"xdelta3", "xdelta3", false}}) {
        // Until here a known peer's path holds just the program name; the returned peer carries
        // the full path instead.
        const std::string path = findOnPath(known.path);
        if (!path.empty())
            peers.push_back({known.name, path, known.makesIps});
    }
    return peers;
}

std::optional<PeerOutcome> benchBesidePeer(const Peer& peer, const PeerJob& job) {
    const std::string source = job.source.filename().string();
    PeerOutcome outcome;
    try {
        outcome.created = measurePaired(
            job.runs, [&] { return runTool(job.tool, job.create, job.folder); },
            [&] { return runPeer(peer, createArguments(peer, source), job.folder); });
        // Our side gets a fresh file.bin for each run, because it patches in place; the peer reads
        // the source and writes peer.bin.
        outcome.applied = measurePaired(
            job.runs, [&] { return applyToACopy(job.tool, job.folder, job.source); },
            [&] { return runPeer(peer, applyArguments(peer, source), job.folder); });
    } catch (const PeerFailed& failure) {
        std::printf("  %s\n", failure.what());
        // Removing a file that does not exist is no error, so this works whichever step failed.
        fs::remove(job.folder / "peer.patch");
        fs::remove(job.folder / "peer.bin");
        return std::nullopt;
    }
    // Compares the bytes themselves, as exit codes have already been checked; a mismatch is
    // reported in the outcome and does not throw.
    outcome.madeTarget = readWhole(job.folder / "peer.bin") == readWhole(job.target);
    outcome.patchBytes = fs::file_size(job.folder / "peer.patch");
    std::printf("  %s's patch %9zu bytes%s\n", peer.name.c_str(), outcome.patchBytes,
                outcome.madeTarget ? "" : " (applied, it does not make the target)");
    printPaired("create", peer, outcome.created);
    printPaired("apply", peer, outcome.applied);
    fs::remove(job.folder / "peer.patch");
    fs::remove(job.folder / "peer.bin");
    return outcome;
}

} // namespace bench
