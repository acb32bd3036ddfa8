#pragma once

#include <string_view>

namespace mendrel {

// What Mendrel says about itself: the About window shows it and every start stores the
// notice in the settings. Texts are UTF-8. The two addresses are chosen when the program is
// built (MENDREL_HOMEPAGE, MENDREL_EMAIL).
struct ProductInfo {
    static std::string_view homepage();
    static std::string_view email();
    // The About window's line: copyright sign, year and author.
    static std::string_view copyrightLine();
    // The full notice: years, author and contact address.
    static std::string_view copyrightNotice();
};

} // namespace mendrel
