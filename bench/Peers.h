#pragma once

#include "Bench.h"
#include "Runs.h"

#include <optional>
#include <string>
#include <vector>

// Other tools for the same jobs, timed in turns with ours, where they are on PATH:
//  - Flips, the IPS maker ours must beat on time, patch size and memory. Debian does not ship
//    it: build it optimised, as a distribution would (`make TARGET=cli CFLAGS=-O3`), outside this
//    tree, and put it on PATH.
//  - xdelta3 (tools/install-deps bench), which makes VCDIFF deltas that may copy data from
//    anywhere in the source, so its patches can be far smaller than any IPS patch: a yardstick
//    for time only.
namespace bench {

struct Peer {
    std::string name;
    std::string path;
    bool makesIps;
};

std::vector<Peer> findPeers();

// One source and the target, in `folder`, and ours' arguments for making patch.ips of them.
struct PeerJob {
    std::string tool;
    fs::path folder;
    fs::path source;
    fs::path target;
    std::vector<std::string> create;
    int runs;
};

struct PeerOutcome {
    PairedFigures created;
    PairedFigures applied;
    std::size_t patchBytes = 0;
    // Whether the peer's patch, applied by the peer, gave the target: Flips exits 0 having
    // written a patch that does not, for some targets shorter than their source.
    bool madeTarget = false;
};

// Makes and applies the job's patch with ours and with the peer in turns: both make a patch from
// the one source to the target, and both write the patched file anew (ours also flushes it to
// disk and puts it in the file's place; the peers do neither). Prints the figures, or that the
// peer failed, and then gives nothing.
std::optional<PeerOutcome> benchBesidePeer(const Peer& peer, const PeerJob& job);

} // namespace bench
