# The hardening Debian gives its packages (dpkg-buildflags with hardening=+all), for every build
# that is not made through dpkg, so that `cmake --install` gives the same programs as the
# package: position-independent executables, stack protection and probing, checked libc calls,
# read-only relocations bound at start. The Debian package switches this off and passes dpkg's own flags;
# sanitizer and fuzz builds instrument instead. ELF hosts only: MinGW's equivalents differ.
option(MENDREL_HARDENING "Compile and link with the usual hardening flags" ON)

if(NOT MENDREL_HARDENING OR MENDREL_SANITIZE OR MENDREL_FUZZ OR WIN32 OR MSVC)
    return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# Checked string and memory calls need the optimiser; a compiler that defines its own level
# gets this one instead of a warning about redefining it.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
