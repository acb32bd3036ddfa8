/*
 * Compares a file's checksums with those a release text names, either for the file to patch or for
 * the patched result. An identity made by identify holds digests of the whole file and, if the
 * size suggests a copier header, of the rest without it. For each named checksum, comparableForms
 * picks which of these digests may count, and equals tests them. Nothing here keeps state between
 * calls.
 */
#include "uips/ReleaseCheck.h"

#include <algorithm>

namespace mendrel::uips {

namespace {

constexpr std::size_t kCopierHeaderBytes = 512;

// The forms of the file a named checksum may be compared with: the file as it is unless the
// text names a headered dump's checksum and the file has no header; the file without its header
// where it has one, unless the text names the headered dump's.
struct Comparable {
    // Both pointers lead into the FileIdentity passed in, so they are good only while it lives;
    // null means that form must not be compared.
    const Checksums* asIs = nullptr;
    const Checksums* headerless = nullptr;
};

Comparable comparableForms(const NamedChecksum& named, const FileIdentity& file) {
    const bool hasHeader = file.headerless.has_value();
    switch (named.layout) {
    case HeaderLayout::Headered:
        return hasHeader ? Comparable{&file.asIs, nullptr} : Comparable{};
    case HeaderLayout::Headerless:
        return hasHeader ? Comparable{nullptr, &*file.headerless} : Comparable{&file.asIs, nullptr};
    case HeaderLayout::Any:
        break;
    }
    return {&file.asIs, hasHeader ? &*file.headerless : nullptr};
}

bool equals(const Checksums* form, const NamedChecksum& named) {
    // An empty digest matches nothing, not even an empty named value.
    return form != nullptr && !valueOf(*form, named.algorithm).empty() &&
           valueOf(*form, named.algorithm) == named.value;
}

} // namespace

const std::string& valueOf(const Checksums& checksums, Algorithm algorithm) {
    switch (algorithm) {
    case Algorithm::Crc32:
        return checksums.crc32;
    case Algorithm::Md5:
        return checksums.md5;
    case Algorithm::Sha1:
        break;
    }
    return checksums.sha1;
}

FileIdentity identify(ips::Bytes file, bool withMd5) {
    FileIdentity identity{checksumsOf(file, withMd5), std::nullopt};
    // A file of 524800 bytes leaves 512, so its last 524288 bytes are digested as well; one of
    // 524288 leaves 0 and gets no second form.
    if (file.size() % 1024 == kCopierHeaderBytes)
        identity.headerless = checksumsOf(file.subspan(kCopierHeaderBytes), withMd5);
    return identity;
}

std::optional<BaseVerdict> baseVerdict(const ReleaseText& text, const FileIdentity& file) {
    std::vector<NamedChecksum> compared;
    std::optional<BaseVerdict> headerlessMatch;
    for (const NamedChecksum& named : text.checksums) {
        if (named.of != ChecksumOf::Base)
            continue;
        const Comparable forms = comparableForms(named, file);
        if (!forms.asIs && !forms.headerless)
            continue;
        // A match of the file as it is ends the search, even if an earlier checksum matched
        // without the header.
        if (equals(forms.asIs, named))
            return BaseVerdict{BaseFinding::Match, text.name, {named}};
        // Held back until the loop ends, since a later checksum may still match the whole file.
        if (equals(forms.headerless, named) && !headerlessMatch)
            headerlessMatch = BaseVerdict{BaseFinding::HeaderlessMatch, text.name, {named}};
        compared.push_back(named);
    }
    if (headerlessMatch)
        return headerlessMatch;
    // Checksums skipped as not comparable don't count as a mismatch.
    if (compared.empty())
        return std::nullopt;
    return BaseVerdict{BaseFinding::Mismatch, text.name, std::move(compared)};
}

std::optional<NamedChecksum> confirmedResult(const ReleaseText& text, const FileIdentity& result) {
    const auto found =
        std::find_if(text.checksums.begin(), text.checksums.end(), [&](const NamedChecksum& named) {
            if (named.of != ChecksumOf::Result)
                return false;
            const Comparable forms = comparableForms(named, result);
            // Either form is enough, and the first such checksum in the text's order is returned.
            return equals(forms.asIs, named) || equals(forms.headerless, named);
        });
    if (found == text.checksums.end())
        return std::nullopt;
    return *found;
}

} // namespace mendrel::uips
