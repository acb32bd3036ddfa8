// Measures uips.exe on ROM-like inputs of 1, 4 and 16 MiB, each figure beside its floor: the
// least work any correct tool must do for the same job on this machine, timed in the same run.
//  - create: map every input, compare each source with the target completely, and write and
//    flush a file of the patch's size;
//  - apply: read the patch's records, copy the file inside the kernel (copy_file_range), write
//    every 4 KiB page that a record changes once, and flush the copy.
// Besides the patches made from the create cases, apply meets two patches whose records make
// the work per record count: millions of one-byte records that jump between two far offsets, and
// a million two-byte records in descending order.
// Also prints the throughput and the peak memory of the tool's process beside its budget.
//
// With --real-updates, it runs the pairs of real files that bench/fetch-real-updates gathers
// (two versions of a program each) instead of the made-up cases.
//
// Where xdelta3 is installed, every case with one source is also made and applied by it, in turns
// with ours, and the ratio of the two times is printed run by run's median.
//
// usage: uips-bench [RUNS] [--real-updates PAIRS]   (each figure is the median of RUNS runs,
//        5 by default)

#include "ips/PatchCreator.h"
#include "ips/PatchFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <malloc.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using ByteVector = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;

// ---- Inputs ----------------------------------------------------------------------------------

class Maker {
public:
    explicit Maker(std::uint32_t seed)
        : m_random(seed) {}

    std::uint32_t below(std::uint32_t bound) { return m_random() % bound; }

    // Code, padding, tile-like repetition and text, in blocks, as in a cartridge image.
    ByteVector rom(std::size_t size) {
        ByteVector bytes(size);
        for (std::size_t at = 0; at < size;) {
            const std::size_t length = std::min<std::size_t>(size - at, 512 + below(16 * 1024));
            const std::uint32_t kind = below(8);
            for (std::size_t i = 0; i < length; ++i) {
                std::uint8_t& byte = bytes[at + i];
                if (kind == 0)
                    byte = 0x00;
                else if (kind == 1)
                    byte = 0xFF;
                else if (kind == 2)
                    byte = static_cast<std::uint8_t>((i % 32) < 16 ? i * 3 : 0);
                else if (kind == 3)
                    byte = static_cast<std::uint8_t>(i % 9 == 8 ? 0 : 'a' + below(26));
                else
                    byte = static_cast<std::uint8_t>(m_random());
            }
            at += length;
        }
        return bytes;
    }

    void scatterEdits(ByteVector& bytes, std::size_t count, std::size_t from, std::size_t to) {
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = from + below(static_cast<std::uint32_t>(to - from));
            const std::size_t length = std::min<std::size_t>(to - at, 1 + below(8));
            for (std::size_t j = 0; j < length; ++j)
                bytes[at + j] = static_cast<std::uint8_t>(m_random());
        }
    }

    // Words of a new language over the old table: word ends (zero bytes) mostly stay put.
    void translate(ByteVector& bytes, std::size_t from, std::size_t to) {
        for (std::size_t at = from; at < to; ++at) {
            if (bytes[at] != 0 || below(8) == 0)
                bytes[at] = static_cast<std::uint8_t>(below(10) == 0 ? ' ' : 'A' + below(26));
        }
    }

private:
    std::mt19937 m_random;
};

struct Case {
    std::string name;
    std::vector<ByteVector> sources;
    ByteVector target;
};

constexpr int kCaseCount = 9;

Case makeCase(std::size_t size, int which) {
    Maker make(static_cast<std::uint32_t>(size));
    const ByteVector rom = make.rom(size);
    const auto at = [&](std::size_t offset) {
        return rom.begin() + static_cast<std::ptrdiff_t>(offset);
    };
    ByteVector target = rom;
    switch (which) {
    case 0:
        make.scatterEdits(target, size / kMiB * 64, 0, size);
        return {"scattered edits", {rom}, target};
    case 1:
        make.translate(target, size / 4, size / 4 + size / 8);
        return {"text table", {rom}, target};
    case 2:
        std::fill(target.begin() + static_cast<std::ptrdiff_t>(size / 2),
                  target.begin() + static_cast<std::ptrdiff_t>(size / 2 + size / 4), 0xFF);
        return {"filled block", {rom}, target};
    case 3:
        make.scatterEdits(target, 32, 0, size * 3 / 4);
        std::fill(target.begin() + static_cast<std::ptrdiff_t>(size * 7 / 8), target.end(), 0);
        return {"expanded file", {ByteVector(rom.begin(), at(size * 3 / 4))}, target};
    case 4:
        target.resize(size * 3 / 4);
        make.scatterEdits(target, 32, 0, target.size());
        return {"truncated file", {rom}, target};
    case 5: {
        ByteVector revision = rom;
        make.scatterEdits(revision, 200, 0, size);
        make.scatterEdits(target, size / kMiB * 64, 0, size);
        make.translate(target, size / 4, size / 4 + size / 16);
        return {
            "three sources", {rom, revision, ByteVector(rom.begin(), at(size * 7 / 8))}, target};
    }
    case 6: {
        // Every byte differs: the optimiser has no stretch to skip.
        ByteVector unrelated(size);
        for (auto& byte : unrelated)
            byte = static_cast<std::uint8_t>(make.below(256));
        return {"unrelated files", {rom}, unrelated};
    }
    case 7: {
        // Two files of two symbols each: every other byte differs, in stretches of every length,
        // and a run or a literal fits each of them equally well.
        ByteVector first(size);
        ByteVector second(size);
        for (std::size_t i = 0; i < size; ++i) {
            first[i] = static_cast<std::uint8_t>('0' + make.below(2));
            second[i] = static_cast<std::uint8_t>('0' + make.below(2));
        }
        return {"two symbols", {first}, second};
    }
    default: {
        // Runs of 4 to 6 equal bytes between single bytes, over an unrelated file: runs that
        // are just too short to pay for a record of their own, everywhere.
        ByteVector runs(size);
        for (std::size_t next = 0; next < size;) {
            const std::size_t length = std::min<std::size_t>(size - next, 4 + make.below(3));
            std::fill_n(runs.begin() + static_cast<std::ptrdiff_t>(next), length,
                        static_cast<std::uint8_t>(make.below(256)));
            next += length;
            if (next < size)
                runs[next++] = static_cast<std::uint8_t>(make.below(256));
        }
        return {"short runs", {rom}, runs};
    }
    }
}

// ---- Files and processes ---------------------------------------------------------------------

void flushToDisk(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0 || ::fsync(descriptor) != 0)
        throw std::runtime_error("cannot flush " + path.string());
    ::close(descriptor);
}

// Inputs go to disk before any timing, so that no measured flush has to write them out too.
void writeFile(const fs::path& path, const ByteVector& bytes) {
    {
        std::ofstream stream(path, std::ios::binary | std::ios::trunc);
        stream.write(reinterpret_cast<const char*>(bytes.data()),
                     static_cast<std::streamsize>(bytes.size()));
        if (!stream)
            throw std::runtime_error("cannot write " + path.string());
    }
    flushToDisk(path);
}

ByteVector readWhole(const fs::path& path) {
    const int descriptor = ::open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        throw std::runtime_error("cannot read " + path.string());
    ByteVector bytes(fs::file_size(path));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(descriptor, bytes.data() + filled, bytes.size() - filled);
        if (got <= 0)
            break;
        filled += static_cast<std::size_t>(got);
    }
    ::close(descriptor);
    return bytes;
}

int openOrThrow(const fs::path& path, int flags) {
    const int descriptor = ::open(path.c_str(), flags | O_CLOEXEC, 0644);
    if (descriptor < 0)
        throw std::runtime_error("cannot open " + path.string());
    return descriptor;
}

void writeAndFlush(const fs::path& path, const ByteVector& bytes) {
    const int descriptor = openOrThrow(path, O_WRONLY | O_CREAT | O_TRUNC);
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t done = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (done <= 0)
            throw std::runtime_error("cannot write " + path.string());
        written += static_cast<std::size_t>(done);
    }
    ::fsync(descriptor);
    ::close(descriptor);
}

// A read-only mapping of a whole file, as a tool that never copies its inputs would see them.
class Mapping {
public:
    explicit Mapping(const fs::path& path)
        : m_size(fs::file_size(path)) {
        const int descriptor = openOrThrow(path, O_RDONLY);
        if (m_size > 0)
            m_data = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, descriptor, 0);
        ::close(descriptor);
        if (m_data == MAP_FAILED)
            throw std::runtime_error("cannot map " + path.string());
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    ~Mapping() {
        if (m_size > 0)
            ::munmap(m_data, m_size);
    }
    const void* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
    void* m_data = nullptr;
};

// Compares two buffers completely, a word at a time, and counts the 4 KiB blocks that differ:
// unlike memcmp, it does not stop at the first difference, as a patch tool cannot.
std::size_t differingBlocks(const void* first, const void* second, std::size_t size) {
    constexpr std::size_t kBlock = 4096;
    const auto* a = static_cast<const std::uint8_t*>(first);
    const auto* b = static_cast<const std::uint8_t*>(second);
    std::size_t count = 0;
    for (std::size_t at = 0; at < size; at += kBlock) {
        const std::size_t length = std::min(kBlock, size - at);
        std::uint64_t differ = 0;
        std::size_t i = 0;
        for (; i + 8 <= length; i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a + at + i, 8);
            std::memcpy(&y, b + at + i, 8);
            differ |= x ^ y;
        }
        for (; i < length; ++i)
            differ |= a[at + i] ^ b[at + i];
        count += differ != 0;
    }
    return count;
}

// Keeps the comparisons' results alive, so that the compiler cannot leave them out.
volatile std::size_t g_differingBlocks = 0;

// Compares a source with the target over their common length.
void compareWithTarget(const void* source, std::size_t sourceSize, const void* target,
                       std::size_t targetSize) {
    g_differingBlocks =
        g_differingBlocks + differingBlocks(source, target, std::min(sourceSize, targetSize));
}

// The create floor: map every source and the target, compare each source with the target over
// their common length, then write and flush a file of the patch's size (the tool's own patch).
double createFloorSeconds(const std::vector<fs::path>& sources, const fs::path& target,
                          const fs::path& model, const fs::path& outputPath) {
    const ByteVector output = readWhole(model);
    const auto start = Clock::now();
    {
        const Mapping targetBytes(target);
        for (const fs::path& source : sources) {
            const Mapping sourceBytes(source);
            compareWithTarget(sourceBytes.data(), sourceBytes.size(), targetBytes.data(),
                              targetBytes.size());
        }
    }
    writeAndFlush(outputPath, output);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(outputPath);
    return seconds;
}

// The apply floor: read the patch's records, copy the file inside the kernel, write each page that
// a record changes once, flush the copy and put it in the file's place, as patching in place
// without ever leaving a half-written file must (the old file's blocks are freed when it goes).
double applyFloorSeconds(const fs::path& original, const fs::path& patch, const fs::path& folder) {
    constexpr std::size_t kPage = 4096;
    const fs::path file = folder / "floor.bin";
    const fs::path copy = folder / "floor.new";
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    flushToDisk(file);

    const auto start = Clock::now();
    std::vector<bool> changed;
    {
        const Mapping patchBytes(patch);
        const auto parsed = mendrel::ips::readPatch(
            {static_cast<const std::uint8_t*>(patchBytes.data()), patchBytes.size()},
            [&](const mendrel::ips::Record& record) {
                const std::size_t last = (record.end() - 1) / kPage;
                if (changed.size() <= last)
                    changed.resize(last + 1);
                for (std::size_t page = record.offset / kPage; page <= last; ++page)
                    changed[page] = true;
            });
        if (!parsed.ok())
            throw std::runtime_error("the floor cannot read " + patch.string());
    }
    const int from = openOrThrow(file, O_RDONLY);
    const int to = openOrThrow(copy, O_WRONLY | O_CREAT | O_TRUNC);
    for (auto left = static_cast<std::size_t>(fs::file_size(file)); left > 0;) {
        const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, left, 0);
        if (copied <= 0)
            throw std::runtime_error("cannot copy " + file.string());
        left -= static_cast<std::size_t>(copied);
    }
    const ByteVector pages(kMiB);
    for (std::size_t page = 0; page < changed.size();) {
        if (!changed[page]) {
            ++page;
            continue;
        }
        std::size_t end = page;
        while (end < changed.size() && changed[end] && (end - page + 1) * kPage <= pages.size())
            ++end;
        if (::pwrite(to, pages.data(), (end - page) * kPage, static_cast<off_t>(page * kPage)) < 0)
            throw std::runtime_error("cannot write " + copy.string());
        page = end;
    }
    ::fsync(to);
    ::close(to);
    fs::rename(copy, file);
    const int directory = openOrThrow(folder, O_RDONLY | O_DIRECTORY);
    ::fsync(directory);
    ::close(directory);
    ::close(from);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    fs::remove(file);
    return seconds;
}

// Patches whose records are many and out of order, for a file of `size` bytes.
struct RecordsCase {
    std::string name;
    ByteVector patch;
};

void appendRecord(ByteVector& patch, std::uint32_t offset,
                  std::initializer_list<std::uint8_t> data) {
    const std::uint8_t header[] = {
        static_cast<std::uint8_t>(offset >> 16), static_cast<std::uint8_t>(offset >> 8),
        static_cast<std::uint8_t>(offset), 0, static_cast<std::uint8_t>(data.size())};
    patch.insert(patch.end(), std::begin(header), std::end(header));
    patch.insert(patch.end(), data.begin(), data.end());
}

RecordsCase makeRecordsCase(std::size_t size, int which) {
    ByteVector patch{'P', 'A', 'T', 'C', 'H'};
    std::string name;
    if (which == 0) {
        // Scaled from 5 million records over a 16 MiB file.
        const std::size_t records = 5'000'000 * (size / kMiB) / 16;
        const auto far = static_cast<std::uint32_t>(size / 16 * 15);
        for (std::size_t i = 0; i < records; ++i)
            appendRecord(patch, i % 2 == 0 ? 0 : far, {static_cast<std::uint8_t>(i)});
        name = "alternating records";
    } else {
        const std::size_t records = 1'000'000 * (size / kMiB) / 16;
        const std::size_t step = size / records;
        for (std::size_t i = records; i-- > 0;)
            appendRecord(patch, static_cast<std::uint32_t>(i * step),
                         {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i >> 8)});
        name = "descending records";
    }
    patch.insert(patch.end(), {'E', 'O', 'F'});
    return {name, std::move(patch)};
}

constexpr int kRecordsCaseCount = 2;

struct ProcessRun {
    double seconds = 0;
    long peakKiB = 0;
};

ProcessRun runTool(const std::string& tool, const std::vector<std::string>& arguments,
                   const fs::path& folder) {
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const auto start = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        ::execv(tool.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(child, &status, 0, &usage);
    ProcessRun run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(fs::path(tool).filename().string() +
                                 " failed: " + arguments.front());
    return run;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Figures {
    double seconds;
    double floor;
    double peakMiB;
    double budgetMiB;
};

// Runs `work` once to warm up and then `runs` times, alternating with the floor.
// `budgetBytes` is what the tool may hold on top of 16 MiB of working memory.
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

// The patch maker alone, inside this process, beside its floor: comparing every source with the
// target in memory, the least any maker must read.
struct OptimiserFigures {
    double seconds;
    double floor;
};

OptimiserFigures measureOptimiser(int runs, const Case& test) {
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

void printOptimiserFigures(const OptimiserFigures& figures, std::size_t bytes) {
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

// Applies patch.ips in place to a fresh copy of `original`, file.bin in `folder`; the copy is on
// disk before the tool starts.
ProcessRun applyToACopy(const std::string& tool, const fs::path& folder, const fs::path& original) {
    const fs::path file = folder / "file.bin";
    fs::copy_file(original, file, fs::copy_options::overwrite_existing);
    flushToDisk(file);
    return runTool(tool, {"a", "patch.ips", "file.bin"}, folder);
}

// Applies patch.ips to a fresh copy of `original` as file.bin in `folder`, beside its floor.
Figures measureApply(int runs, const std::string& tool, const fs::path& folder,
                     const fs::path& original) {
    const fs::path patch = folder / "patch.ips";
    return measure(
        runs, [&] { return applyToACopy(tool, folder, original); },
        [&] { return applyFloorSeconds(original, patch, folder); }, fs::file_size(patch));
}

// Another tool for the same job, timed in turns with ours: xdelta3 makes and applies VCDIFF
// deltas, which may copy data from anywhere in the source, so its patches can be far smaller than
// any IPS patch. It is the yardstick for time, where it is installed (tools/install-deps bench).
std::optional<std::string> findPeer() {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    for (std::size_t from = 0; from <= folders.size();) {
        const std::size_t to = std::min(folders.find(':', from), folders.size());
        const fs::path candidate = fs::path(folders.substr(from, to - from)) / "xdelta3";
        if (to > from && ::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        from = to + 1;
    }
    return std::nullopt;
}

struct PairedFigures {
    double ours;
    double peer;
    double ratio; // the median of ours/peer, run by run
};

// Runs both once to warm up, then `runs` times in turns, so that a drift in the machine's speed
// touches both alike.
PairedFigures measurePaired(int runs, const std::function<ProcessRun()>& ours,
                            const std::function<ProcessRun()>& peer) {
    ours();
    peer();
    std::vector<double> oursTimes;
    std::vector<double> peerTimes;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        oursTimes.push_back(ours().seconds);
        peerTimes.push_back(peer().seconds);
        ratios.push_back(oursTimes.back() / peerTimes.back());
    }
    return {median(oursTimes), median(peerTimes), median(ratios)};
}

void printPaired(const char* what, const PairedFigures& figures) {
    std::printf("  %-6s ours %8.1f ms  xdelta3 %8.1f ms  ours/xdelta3 %5.2f (paired runs)\n", what,
                figures.ours * 1000, figures.peer * 1000, figures.ratio);
}

// Creates and applies the case's patch with ours and with the peer in turns: both make a patch
// from the one source to the target, and both write the patched file anew (ours also flushes it
// to disk and puts it in the file's place; xdelta3 does neither).
void benchBesidePeer(const std::string& peer, const std::vector<std::string>& create,
                     const fs::path& source, const fs::path& target, const std::string& tool,
                     const fs::path& folder, int runs) {
    const std::string sourceName = source.filename().string();
    const PairedFigures created = measurePaired(
        runs, [&] { return runTool(tool, create, folder); },
        [&] {
            return runTool(peer, {"-e", "-f", "-s", sourceName, "target.bin", "peer.vcdiff"},
                           folder);
        });
    const PairedFigures applied = measurePaired(
        runs, [&] { return applyToACopy(tool, folder, source); },
        [&] {
            return runTool(peer, {"-d", "-f", "-s", sourceName, "peer.vcdiff", "peer.bin"}, folder);
        });
    if (readWhole(folder / "peer.bin") != readWhole(target))
        throw std::runtime_error("xdelta3 did not make the target");
    std::printf("  xdelta3's patch %9zu bytes\n",
                static_cast<std::size_t>(fs::file_size(folder / "peer.vcdiff")));
    printPaired("create", created);
    printPaired("apply", applied);
    fs::remove(folder / "peer.vcdiff");
    fs::remove(folder / "peer.bin");
}

// Creates a patch from the case's sources to its target and applies it to the first source,
// each beside its floor, and prints the figures under `label`. The case is let go before the
// tool runs, so that its process, a copy of this one, does not count it in its peak.
void benchCase(Case test, const std::string& label, const std::string& tool, const fs::path& folder,
               int runs, const std::optional<std::string>& peer) {
    std::vector<std::string> create{"c", "patch.ips"};
    std::vector<fs::path> sourcePaths;
    std::size_t sourceBytes = 0;
    const OptimiserFigures optimiser = measureOptimiser(runs, test);
    for (std::size_t i = 0; i < test.sources.size(); ++i) {
        create.push_back("source" + std::to_string(i) + ".bin");
        sourcePaths.push_back(folder / create.back());
        writeFile(sourcePaths.back(), test.sources[i]);
        sourceBytes += test.sources[i].size();
    }
    const std::size_t targetSize = test.target.size();
    create.emplace_back("target.bin");
    const fs::path target = folder / "target.bin";
    writeFile(target, test.target);
    test = {};
    const fs::path patch = folder / "patch.ips";
    const fs::path floorOutput = folder / "floor.out";

    runTool(tool, create, folder);
    const std::size_t patchSize = fs::file_size(patch);
    const Figures created = measure(
        runs, [&] { return runTool(tool, create, folder); },
        [&] { return createFloorSeconds(sourcePaths, target, patch, floorOutput); },
        sourceBytes + targetSize + patchSize);

    const Figures applied = measureApply(runs, tool, folder, sourcePaths.front());
    if (readWhole(folder / "file.bin") != readWhole(target))
        throw std::runtime_error("the patched file is not the target: " + label);

    std::printf("%s  patch %9zu bytes\n", label.c_str(), patchSize);
    printFigures("create", created, targetSize);
    printOptimiserFigures(optimiser, targetSize);
    printFigures("apply", applied, targetSize);
    // The peer takes one source.
    if (peer && sourcePaths.size() == 1)
        benchBesidePeer(*peer, create, sourcePaths.front(), target, tool, folder, runs);
    std::fflush(stdout);
    for (const fs::path& input : sourcePaths)
        fs::remove(input);
    fs::remove(target);
}

void benchRecordsCase(std::size_t size, int which, const std::string& tool, const fs::path& folder,
                      int runs) {
    const fs::path original = folder / "original.bin";
    const fs::path patch = folder / "patch.ips";
    const fs::path file = folder / "file.bin";
    std::string name;
    {
        // Gone before the tool runs, as in benchCase.
        const RecordsCase test = makeRecordsCase(size, which);
        name = test.name;
        writeFile(original, Maker(static_cast<std::uint32_t>(size)).rom(size));
        writeFile(patch, test.patch);
    }
    const Figures applied = measureApply(runs, tool, folder, original);
    ByteVector expected = readWhole(original);
    if (!mendrel::ips::applyPatch(readWhole(patch), expected).ok() || readWhole(file) != expected)
        throw std::runtime_error("the patched file is wrong: " + name);
    std::printf("%2zu MiB %-16s  patch %9zu bytes\n", size / kMiB, name.c_str(),
                static_cast<std::size_t>(fs::file_size(patch)));
    printFigures("apply", applied, size);
    std::fflush(stdout);
    fs::remove(original);
    fs::remove(patch);
}

// Every pair that bench/fetch-real-updates left in `pairs` (<name>/old and <name>/new), in the
// order of their names.
void benchRealUpdates(const fs::path& pairs, const std::string& tool, const fs::path& folder,
                      int runs, const std::optional<std::string>& peer) {
    std::vector<fs::path> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(pairs)) {
        if (fs::is_regular_file(entry.path() / "old") && fs::is_regular_file(entry.path() / "new"))
            found.push_back(entry.path());
    }
    if (found.empty())
        throw std::runtime_error("no pairs in " + pairs.string() +
                                 ": run bench/fetch-real-updates first");
    std::sort(found.begin(), found.end());
    for (const fs::path& pair : found) {
        Case test{pair.filename().string(), {readWhole(pair / "old")}, readWhole(pair / "new")};
        char label[96];
        std::snprintf(label, sizeof label, "%-16s %5.1f MiB", test.name.c_str(),
                      static_cast<double>(test.target.size()) / kMiB);
        benchCase(std::move(test), label, tool, folder, runs, peer);
    }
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
    const std::string tool = UIPS_EXE;
    const std::optional<std::string> peer = findPeer();
    // The tool's process starts as a copy of this one, and its peak memory counts what this one
    // holds at that moment; so inputs live on disk only, and freed buffers go back to the system.
    ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    char folderName[] = "/tmp/uips-bench-XXXXXX";
    if (::mkdtemp(folderName) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path folder = folderName;

    std::printf("uips.exe benchmark: median of %d runs, each beside its floor measured in the same "
                "run\n",
                runs);
    std::printf("floors: create = map the inputs, compare them completely, write and flush the "
                "patch;\n        apply = read the patch's records, copy the file in the kernel, "
                "write each changed page once, flush, and put the copy in the file's place\n");
    std::printf("        maker = the patch maker alone in this process, beside comparing the "
                "inputs in memory\n");
    std::printf("aims: create within 1.5x of its floor on scattered edits and at least 250 MiB/s "
                "on unrelated files;\n      apply within 1.3x (1.5x for alternating records); "
                "peak memory within the budget\n      (create: inputs + patch + 16 MiB; apply: "
                "patch + 16 MiB)\n");
    if (peer)
        std::printf("beside a peer: %s, in turns with ours (one source only)\n", peer->c_str());
    else
        std::printf("no peer: install xdelta3 (tools/install-deps bench) to time it beside ours\n");
    int status = 0;
    try {
        if (realUpdates) {
            std::printf("real updates: the largest file of each package, old and new version\n");
            benchRealUpdates(*realUpdates, tool, folder, runs, peer);
        } else {
            for (const std::size_t size : {1 * kMiB, 4 * kMiB, 16 * kMiB}) {
                for (int which = 0; which < kCaseCount; ++which) {
                    char label[64];
                    Case test = makeCase(size, which);
                    std::snprintf(label, sizeof label, "%2zu MiB %-16s", size / kMiB,
                                  test.name.c_str());
                    benchCase(std::move(test), label, tool, folder, runs, peer);
                }
                for (int which = 0; which < kRecordsCaseCount; ++which)
                    benchRecordsCase(size, which, tool, folder, runs);
            }
        }
        std::printf("(the tool's process starts as a copy of this one, which held %.1f MiB)\n",
                    residentMiB());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "uips-bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(folder);
    return status;
}
