# Gives a library's users the headers of its own folder and no others. Headers are included by
# their path below src/ ("ips/PatchFormat.h"); each library's include root is a folder of the
# build tree in which only its source folder appears under that path. A target that includes a
# library's header without linking the library then fails to compile, where the whole src/ on
# the include path would let it through.
function(mendrel_public_headers target folder)
    set(root ${CMAKE_BINARY_DIR}/include/${target})
    cmake_path(GET folder PARENT_PATH parent)
    file(MAKE_DIRECTORY ${root}/${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
    target_include_directories(${target} PUBLIC ${root})
endfunction()
