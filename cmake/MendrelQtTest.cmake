# Registers a Qt test program as one CTest test of the same name, run on Qt's offscreen
# platform with settings folders of its own (src/testing/OwnSettingsFolders.cpp):
#   mendrel_qt_test(<name> SOURCES <files> [LIBS <targets>] [PROGRAMS <targets>])
# Each target named in PROGRAMS is built first and its path handed to the test as a
# definition named after it in capitals (fake_uips: FAKE_UIPS).
function(mendrel_qt_test name)
    cmake_parse_arguments(PARSE_ARGV 1 test "" "" "SOURCES;LIBS;PROGRAMS")
    add_executable(${name} ${test_SOURCES})
    # A Qt test declares its test class in its source, whatever its folder's default.
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    target_link_libraries(${name} PRIVATE ${test_LIBS} mendrel_own_settings_folders Qt6::Test)
    mendrel_test_programs(${name} ${test_PROGRAMS})
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
