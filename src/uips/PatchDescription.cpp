#include "uips/PatchDescription.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace mendrel::uips {

namespace {

// Where the patch's own signs say nothing of a copier header, a release text whose checksum the
// file has only without its header says that the patch is for the ROM without it.
std::optional<HeaderMismatch> headerFromReleaseTexts(const std::vector<BaseVerdict>& verdicts) {
    const bool matchesAsItIs = std::any_of(verdicts.begin(), verdicts.end(), [](const auto& one) {
        return one.finding == BaseFinding::Match;
    });
    const auto headerless = std::find_if(verdicts.begin(), verdicts.end(), [](const auto& one) {
        return one.finding == BaseFinding::HeaderlessMatch;
    });
    if (matchesAsItIs || headerless == verdicts.end())
        return std::nullopt;
    const NamedChecksum& named = headerless->named.front();
    return HeaderMismatch{HeaderFix::Add, headerless->text + " names the " +
                                              algorithmWord(named.algorithm) + " " + named.value +
                                              " of the file without its 512-byte copier header"};
}

// MD5, the slowest digest, is only taken of the result where a release text names one for it.
bool namesResultMd5(const std::vector<ReleaseText>& texts) {
    return std::any_of(texts.begin(), texts.end(), [](const ReleaseText& text) {
        return std::any_of(text.checksums.begin(), text.checksums.end(), [](const auto& named) {
            return named.of == ChecksumOf::Result && named.algorithm == Algorithm::Md5;
        });
    });
}

} // namespace

ips::Result<PatchReport> describePatch(ips::Bytes patch, std::optional<ips::Bytes> file,
                                       const std::vector<ReleaseText>& texts) {
    PatchReport report;
    const auto summary = ips::readPatch(patch, [&](const ips::Record& record) {
        if (record.isRun)
            ++report.runCount;
    });
    if (!summary)
        return summary.error();
    report.recordCount = summary.value().recordCount;
    report.extent = summary.value().extent;
    report.truncation = summary.value().truncation;
    if (!file)
        return report;

    // The file is identified as it is while a copy of it is patched and the result identified:
    // the two take about as long, and both only read.
    std::vector<std::uint8_t> patched;
    patched.reserve(std::max<std::size_t>(file->size(), static_cast<std::size_t>(report.extent)));
    patched.assign(file->begin(), file->end());
    std::thread identifying([&] { report.file = identify(*file); });
    PatchedFile result;
    result.originalSize = patched.size();
    const auto applied = ips::applyPatch(patch, patched);
    if (applied) {
        result.size = patched.size();
        result.identity = identify(patched, namesResultMd5(texts));
    }
    const HeaderSigns signs = readHeaderSigns(patch, *file);
    identifying.join();
    if (!applied)
        return applied.error();

    for (const ReleaseText& text : texts) {
        if (std::optional<BaseVerdict> verdict = baseVerdict(text, *report.file))
            report.releaseVerdicts.push_back(std::move(*verdict));
        if (std::optional<NamedChecksum> confirmed = confirmedResult(text, result.identity))
            report.confirmedResults.push_back({text.name, std::move(*confirmed)});
    }
    report.header = signs.fit        ? std::nullopt
                    : signs.mismatch ? signs.mismatch
                                     : headerFromReleaseTexts(report.releaseVerdicts);
    report.result = std::move(result);
    return report;
}

} // namespace mendrel::uips
