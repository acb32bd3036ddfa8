# Gives a library's users the headers that the library itself lists among its sources, and no
# others. Headers are included by their path below src/ ("ips/PatchFormat.h"); each library's
# include root is a folder of the build tree holding, under that path, one forwarding header
# for each of its own headers. A target that includes a library's header without linking the
# library then fails to compile, where the whole src/ on the include path would let it
# through, and so does one that reaches for a header its folder shares with another library.
# Forwarding headers, not links, so that the same tree builds on a host without symbolic links.
function(mendrel_public_headers target folder)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    # Build trees from before kept a link to the whole source folder here; writing through it
    # would overwrite the real headers.
    if(IS_SYMLINK ${root}/${folder})
        file(REMOVE ${root}/${folder})
    endif()
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.h$")
    foreach(header IN LISTS sources)
        cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                   OUTPUT_VARIABLE real)
        cmake_path(RELATIVE_PATH real BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
                   OUTPUT_VARIABLE name)
        file(CONFIGURE OUTPUT ${root}/${folder}/${name}
             CONTENT "#include \"${real}\" // IWYU pragma: export\n")
    endforeach()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
