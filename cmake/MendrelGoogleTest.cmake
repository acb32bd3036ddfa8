# GoogleTest from the system where it is installed for the target; for a cross build
# (the Windows tool and registry module) it is built from Debian's source package.
if(CMAKE_CROSSCOMPILING)
    set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    # Since 1.11 the source names its targets GTest::... itself; older ones do not.
    foreach(library IN ITEMS gtest gtest_main gmock)
        if(NOT TARGET GTest::${library})
            add_library(GTest::${library} ALIAS ${library})
        endif()
    endforeach()
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# What every GoogleTest program may include besides the library it tests: testing/gtest/.
add_library(mendrel_gtest_support INTERFACE)
set(gtest_support_root ${CMAKE_BINARY_DIR}/include/mendrel_gtest_support)
file(MAKE_DIRECTORY ${gtest_support_root}/testing)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/testing/gtest ${gtest_support_root}/testing/gtest
     SYMBOLIC)
target_include_directories(mendrel_gtest_support INTERFACE ${gtest_support_root})

# Registers the tests of a GoogleTest program: natively each test on its own, so that CTest
# lists and reruns them one by one. A cross-built program runs under an emulator, where
# every start costs far more than the tests themselves (Wine: a tenth of a second and up),
# so there the whole program is one test; its output still names every failed case.
function(mendrel_gtest_tests target)
    if(CMAKE_CROSSCOMPILING)
        add_test(NAME ${target} COMMAND ${target})
    else()
        gtest_discover_tests(${target} ${ARGN})
    endif()
endfunction()

# Builds each target named in PROGRAMS before `target` and hands its path to the test as a
# definition named after it in capitals (fake_uips: FAKE_UIPS).
function(mendrel_test_programs target)
    foreach(program IN LISTS ARGN)
        string(TOUPPER ${program} definition)
        target_compile_definitions(${target} PRIVATE ${definition}="$<TARGET_FILE:${program}>")
        add_dependencies(${target} ${program})
    endforeach()
endfunction()

# A GoogleTest program and its registration:
#   mendrel_gtest(<name> SOURCES <files> [LIBS <targets>] [PROGRAMS <targets>]
#                 [DEFINITIONS <definitions>] [OPTIONS <gtest_discover_tests options>])
function(mendrel_gtest name)
    cmake_parse_arguments(PARSE_ARGV 1 test "" "" "SOURCES;LIBS;PROGRAMS;DEFINITIONS;OPTIONS")
    add_executable(${name} ${test_SOURCES})
    target_link_libraries(${name} PRIVATE ${test_LIBS} mendrel_gtest_support GTest::gtest_main)
    target_compile_definitions(${name} PRIVATE ${test_DEFINITIONS})
    mendrel_test_programs(${name} ${test_PROGRAMS})
    mendrel_gtest_tests(${name} ${test_OPTIONS})
endfunction()
