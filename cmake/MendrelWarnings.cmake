# One warning set for every target of the project; third-party code is not built with it.
function(mendrel_warnings target)
    if(MSVC)
        target_compile_options(${target} PRIVATE /W4 /permissive-)
    else()
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow
                                                 -Wnon-virtual-dtor -Wcast-qual -Wformat=2)
    endif()
endfunction()
