#include "about/ProductInfo.h"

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
    return "Mendrel 1.11, Copyright \xC2\xA9 2026 Brask <" MENDREL_EMAIL ">";
}

} // namespace mendrel
