#include "platform/replacement/posix/LookAlike.h"

#include "platform/replacement/posix/SystemCalls.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace mendrel::replacement::posix {

namespace {

namespace fs = std::filesystem;

// Access control lists: a file that keeps its mode bits but loses one of these is readable or
// writable by other people than before.
bool isAccessControl(std::string_view attribute) {
    return attribute == "system.posix_acl_access" || attribute == "system.nfs4_acl" ||
           attribute == "system.richacl";
}

// The names of a file's extended attributes, NUL-separated; empty when it has none or the
// filesystem has none.
std::vector<char> attributeNames(const fs::path& path) {
    for (;;) {
        const ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        const ssize_t got = ::listxattr(path.c_str(), names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE)
            return {};
    }
}

std::optional<FileError> carryAttributes(const fs::path& model, int descriptor) {
    const std::vector<char> names = attributeNames(model);
    bool hadAccessList = false;
    std::vector<char> value;
    for (std::size_t at = 0; at < names.size();) {
        const std::string name(names.data() + at);
        at += name.size() + 1;
        hadAccessList = hadAccessList || name == "system.posix_acl_access";
        ssize_t size = ::getxattr(model.c_str(), name.c_str(), nullptr, 0);
        if (size >= 0) {
            value.resize(static_cast<std::size_t>(size));
            size = ::getxattr(model.c_str(), name.c_str(), value.data(), value.size());
        }
        const bool carried = size >= 0 && ::fsetxattr(descriptor, name.c_str(), value.data(),
                                                      static_cast<std::size_t>(size), 0) == 0;
        if (!carried && isAccessControl(name))
            return fileError(model, "has an access control list that the new file could not be "
                                    "given; nothing was written");
    }
    if (!hadAccessList && ::fremovexattr(descriptor, "system.posix_acl_access") != 0 &&
        errno != ENODATA && errno != ENOTSUP)
        return fileError(model, "cannot set the permissions of the new file");
    return std::nullopt;
}

// The process's file mode mask. Setting it to learn it would change it for every thread for a
// moment, and a window's thread may be making files then; the kernel also tells it.
mode_t fileModeMask() {
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return static_cast<mode_t>(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string groupName(gid_t group) {
    std::vector<char> buffer(16384);
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->gr_name;
    return std::to_string(group);
}

} // namespace

std::variant<std::optional<struct stat>, FileError> replaceableStatus(const fs::path& destination) {
    struct stat status;
    if (::stat(destination.c_str(), &status) != 0)
        return std::optional<struct stat>();
    if (S_ISDIR(status.st_mode))
        return FileError{destination, "is a folder, not a file"};
    if (!S_ISREG(status.st_mode))
        return FileError{destination, "is not a regular file"};
    // A renamed-over file gets the owner of whoever renames, and only root can give it back.
    const uid_t user = ::geteuid();
    if (user != 0 && status.st_uid != user)
        return FileError{destination, "belongs to another user"};
    // Renaming needs only the folder's permission, so the file's own is honoured here. Root may
    // write any file, except one that nobody may write.
    const mode_t writeBits = user == 0 ? S_IWUSR | S_IWGRP | S_IWOTH : S_IWUSR;
    if ((status.st_mode & writeBits) == 0)
        return FileError{destination, "is read-only"};
    return std::optional<struct stat>(status);
}

std::optional<FileError> giveLookOf(const LookAlike& model, int descriptor,
                                    const fs::path& destination) {
    const struct stat& wanted = model.status;
    if (::fchown(descriptor, wanted.st_uid, wanted.st_gid) != 0) {
        const int refusal = errno;
        // Only root may give a file away; anyone may keep what the new file has already.
        struct stat now;
        if (::fstat(descriptor, &now) != 0 || now.st_uid != wanted.st_uid ||
            now.st_gid != wanted.st_gid)
            return FileError{model.path,
                             withReason("belongs to the group \"" + groupName(wanted.st_gid) +
                                            "\", which the new file could not be given; "
                                            "nothing was written",
                                        refusal)};
    }
    if (::fchmod(descriptor, wanted.st_mode & 07777) != 0)
        return fileError(destination, "cannot set the permissions of the file");
    return carryAttributes(model.path, descriptor);
}

std::optional<FileError> giveNewFileLook(int descriptor, const fs::path& destination) {
    if (::fchmod(descriptor, 0666 & ~fileModeMask()) != 0)
        return fileError(destination, "cannot set the permissions of the file");
    return std::nullopt;
}

} // namespace mendrel::replacement::posix
