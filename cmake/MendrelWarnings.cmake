# One warning set for all of the project's own code, applied to every target defined after
# this is included (third-party code added before it is not built with it). The presets make
# every warning an error (CMAKE_COMPILE_WARNING_AS_ERROR); a packager's build does not.
if(MSVC)
    add_compile_options(/W4 /permissive-)
else()
    add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-qual
                        -Wformat=2)
endif()
