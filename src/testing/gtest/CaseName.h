#pragma once

#include <ostream>

namespace mendrel::testing {

// Names a case of a parameterised GoogleTest test by its `name` wherever GoogleTest prints it.
// A test brings it into the namespace of its cases (`using mendrel::testing::PrintTo;`), where
// GoogleTest finds it by argument-dependent lookup.
template <typename Case>
requires requires(const Case& test, std::ostream& out) {
    out << test.name;
}
void PrintTo(const Case& test, std::ostream* out) {
    *out << test.name;
}

} // namespace mendrel::testing
