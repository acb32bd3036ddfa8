#pragma once

#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/fs.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <vector>

// A filesystem that lacks a feature, or a disk that fails, as a process meets them: the kernel
// refuses chosen calls to it, and to what it runs, with the answers such a filesystem gives.
namespace mendrel::testing {

#if defined(__x86_64__)
inline constexpr std::uint32_t kAuditArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
inline constexpr std::uint32_t kAuditArchitecture = AUDIT_ARCH_AARCH64;
#else
inline constexpr std::uint32_t kAuditArchitecture =
    0; // not known here: tests that need it are skipped
#endif

// What the filesystem under the process lacks, as far as the process can tell.
enum Lacking : unsigned {
    kLackingNothing = 0,
    kUnnamedFiles = 1, // as FAT on a memory card
    kCopyInKernel = 2, // no clones, no copy_file_range, as across filesystems on older kernels
    kAttributes = 4,   // no extended attributes can be set
    kFlushing = 8,     // every fsync and fdatasync fails with EIO, as on a failing disk
    kRenaming = 16,    // the process dies at its first rename, as in a power cut just then
};

// Has the kernel refuse, to this process and what it runs, the calls whose features are lacking.
inline bool makeLacking(unsigned lacking) {
    constexpr std::uint32_t kLowWord = std::endian::native == std::endian::little ? 0 : 4;
    // One call answered with `answer`, where its argument `argument` (when not negative) has a
    // bit of `bits` set (`equal` false) or is `bits` (`equal` true).
    struct Refusal {
        unsigned lacking;
        std::uint32_t call;
        int argument;
        std::uint32_t bits;
        bool equal;
        std::uint32_t answer;
    };
    const Refusal refusals[] = {
        {kUnnamedFiles, __NR_openat, 2, O_TMPFILE & ~O_DIRECTORY, false,
         SECCOMP_RET_ERRNO | EOPNOTSUPP},
        {kCopyInKernel, __NR_copy_file_range, -1, 0, false, SECCOMP_RET_ERRNO | EXDEV},
        {kCopyInKernel, __NR_ioctl, 1, FICLONE, true, SECCOMP_RET_ERRNO | EOPNOTSUPP},
        {kAttributes, __NR_fsetxattr, -1, 0, false, SECCOMP_RET_ERRNO | EOPNOTSUPP},
        {kFlushing, __NR_fsync, -1, 0, false, SECCOMP_RET_ERRNO | EIO},
        {kFlushing, __NR_fdatasync, -1, 0, false, SECCOMP_RET_ERRNO | EIO},
#ifdef __NR_rename
        {kRenaming, __NR_rename, -1, 0, false, SECCOMP_RET_KILL_PROCESS},
#endif
        {kRenaming, __NR_renameat, -1, 0, false, SECCOMP_RET_KILL_PROCESS},
        {kRenaming, __NR_renameat2, -1, 0, false, SECCOMP_RET_KILL_PROCESS},
    };
    std::vector<sock_filter> filter{
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kAuditArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    for (const Refusal& refusal : refusals) {
        if ((lacking & refusal.lacking) == 0)
            continue;
        const bool checksArgument = refusal.argument >= 0;
        filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)));
        filter.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, refusal.call, 0,
                                  static_cast<std::uint8_t>(checksArgument ? 3 : 1)));
        if (checksArgument) {
            filter.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                      static_cast<std::uint32_t>(offsetof(seccomp_data, args)) +
                                          8 * static_cast<std::uint32_t>(refusal.argument) +
                                          kLowWord));
            filter.push_back(BPF_JUMP(BPF_JMP | (refusal.equal ? BPF_JEQ : BPF_JSET) | BPF_K,
                                      refusal.bits, 0, 1));
        }
        filter.push_back(BPF_STMT(BPF_RET | BPF_K, refusal.answer));
    }
    filter.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    return kAuditArchitecture != 0 && ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace mendrel::testing
