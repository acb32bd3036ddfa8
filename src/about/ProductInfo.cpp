/*
 * Serves the product's texts as views, most of them written straight into the program.
 */
#include "about/ProductInfo.h"

#include "Version.h"

#include <string>

namespace mendrel {

std::string_view ProductInfo::homepage() {
    return MENDREL_HOMEPAGE;
}

std::string_view ProductInfo::email() {
    return MENDREL_EMAIL;
}

std::string_view ProductInfo::copyrightLine() {
    return "\xC2\xA9 2026 Brask";
}

std::string_view ProductInfo::copyrightNotice() {
    // Built once, on the first call; being static, it outlives the view returned.
    static const std::string notice =
        std::string("Mendrel ") + kVersion + ", Copyright \xC2\xA9 2026 Brask <" MENDREL_EMAIL ">";
    return notice;
}

} // namespace mendrel
