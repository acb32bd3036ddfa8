/*
 * Maps an input read-only and keeps each live mapping, with its ready-made failure line, in a
 * linked list that the SIGBUS handler searches by fault address. A fault inside a listed mapping
 * ends the process with that line; a fault elsewhere gets the default action. The constructor
 * links a mapping in and the destructor takes it out.
 */
#include "uips/posix/GuardedMapping.h"

#include "platform/replacement/posix/StopCleanup.h"
#include "platform/replacement/posix/SystemCalls.h"
#include "uips/Tool.h"

#include <algorithm>
#include <csignal>
#include <sys/mman.h>
#include <unistd.h>

namespace mendrel::uips::posix {

struct Mapping {
    std::uint8_t* begin;
    std::size_t size;
    std::string report;
    Mapping* next;
};

namespace {

// The pointer itself is volatile, so the handler reads the current head from memory.
Mapping* volatile g_mappings = nullptr;

extern "C" void reportMappingFault(int, siginfo_t* info, void*) {
    const auto* address = static_cast<const std::uint8_t*>(info->si_addr);
    for (const Mapping* mapping = g_mappings; mapping != nullptr; mapping = mapping->next) {
        if (address >= mapping->begin && address < mapping->begin + mapping->size) {
            // Cleanup comes before the message because _exit runs no destructors that could do it
            // later.
            replacement::posix::removeUnfinishedNow();
            (void)replacement::posix::writeAll(
                STDERR_FILENO, {reinterpret_cast<const std::uint8_t*>(mapping->report.data()),
                                mapping->report.size()});
            ::_exit(kFailure);
        }
    }
    // Any other fault is a fault of the tool: returning repeats it without this handler.
    ::signal(SIGBUS, SIG_DFL);
}

void reportMappingFaults() {
    struct sigaction action {};
    action.sa_sigaction = reportMappingFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

} // namespace

std::unique_ptr<GuardedMapping> GuardedMapping::map(int descriptor, std::size_t size,
                                                    std::string report) {
    // A size of zero also ends in null, since mmap refuses an empty length.
    void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    reportMappingFaults();
    return std::unique_ptr<GuardedMapping>(
        new GuardedMapping(static_cast<std::uint8_t*>(mapped), size, std::move(report)));
}

GuardedMapping::GuardedMapping(std::uint8_t* begin, std::size_t size, std::string report)
    : m_mapping(new Mapping{begin, size, std::move(report), g_mappings}) {
    // The node is complete, its `next` included, before the head points to it, so the handler
    // can't meet a half-built entry.
    g_mappings = m_mapping.get();
}

GuardedMapping::~GuardedMapping() {
    // Walking the links rather than the nodes lets mappings go in any order, the head needing no
    // special case. Unlinking comes before munmap, so the list doesn't name an address range that
    // is already free.
    Mapping* volatile* link = &g_mappings;
    while (*link != m_mapping.get())
        link = &(*link)->next;
    *link = m_mapping->next;
    ::munmap(m_mapping->begin, m_mapping->size);
}

ips::Bytes GuardedMapping::bytes() const {
    return {m_mapping->begin, m_mapping->size};
}

void GuardedMapping::letGoBefore(std::size_t offset) const {
    static const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // Rounds down to whole pages: with 4096-byte pages, an offset of 10000 gives 8192, and the
    // page holding byte 10000 stays.
    const std::size_t length = std::min(offset, m_mapping->size) / pageSize * pageSize;
    // Only advice: where the kernel declines, the pages stay, which costs memory and nothing else.
    if (length > 0)
        (void)::madvise(m_mapping->begin, length, MADV_DONTNEED);
}

} // namespace mendrel::uips::posix
