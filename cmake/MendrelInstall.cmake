# cmake --install: the program folder <prefix>/lib/mendrel (mendrel, uips.exe and the readme
# side by side, as Mendrel expects), a link to the program in <prefix>/bin, the icon and the
# application-menu entry. Everything is in the component "mendrel", so that the install
# test can install into a scratch prefix without touching install_manifest.txt, which
# uninstalling a real installation relies on.
if(NOT TARGET mendrel)
    return()
endif()

set(mendrel_program_folder lib/mendrel)
set(mendrel_install_files ${CMAKE_BINARY_DIR}/install)

# The programs load no library of ours, so they get no search path of their own (the Qt
# setup's default suits a bin/ and lib/ layout, and uips.exe, linked statically, has no place
# to hold one).
set_target_properties(mendrel uips PROPERTIES INSTALL_RPATH "")
install(TARGETS mendrel uips RUNTIME DESTINATION ${mendrel_program_folder} COMPONENT mendrel)
install(FILES ${PROJECT_SOURCE_DIR}/src/about/Mendrel.txt
        DESTINATION ${mendrel_program_folder} COMPONENT mendrel)

# A relative link, so that the installed tree still works when moved as a whole; Mendrel
# resolves the link to find its folder.
file(MAKE_DIRECTORY ${mendrel_install_files})
file(CREATE_LINK ../${mendrel_program_folder}/mendrel ${mendrel_install_files}/mendrel SYMBOLIC)
install(FILES ${mendrel_install_files}/mendrel DESTINATION bin COMPONENT mendrel)

install(FILES ${PROJECT_SOURCE_DIR}/src/app/pictures/mendrel.svg
        DESTINATION share/icons/hicolor/scalable/apps COMPONENT mendrel)

# The menu entry names the program by its full path, which is only known once the prefix of
# this installation is: the entry is written when installing.
install(CODE "set(mendrel_desktop_entry \"${mendrel_install_files}/mendrel.desktop\")"
        COMPONENT mendrel)
install(CODE [[
    # Exec quoting, as the association's entry does it: a path with reserved characters
    # goes in double quotes with the quote's own reserved characters escaped; then every
    # backslash is doubled again as in any desktop-entry string, and a per cent sign is
    # written twice. A plain path stays bare.
    set(program "${CMAKE_INSTALL_PREFIX}/bin/mendrel")
    set(needs_quotes FALSE)
    if(program MATCHES "[] \t\n\"'\\><~|&;$*?#()`[]")
        set(needs_quotes TRUE)
        string(REPLACE "\\" "\\\\" program "${program}")
        foreach(reserved "\"" "`" "$")
            string(REPLACE "${reserved}" "\\${reserved}" program "${program}")
        endforeach()
    endif()
    string(REPLACE "\\" "\\\\" program "${program}")
    string(REPLACE "%" "%%" program "${program}")
    if(needs_quotes)
        set(program "\"${program}\"")
    endif()
    file(WRITE "${mendrel_desktop_entry}" "[Desktop Entry]
Type=Application
Name=Mendrel
GenericName=IPS Patcher
Comment=Apply IPS patches to files and create IPS patches
Icon=mendrel
Exec=${program} %f
Terminal=false
Categories=Utility;
Keywords=IPS;patch;ROM;
MimeType=application/x-ips-patch;
")
]] COMPONENT mendrel)
install(FILES ${mendrel_install_files}/mendrel.desktop DESTINATION share/applications
        COMPONENT mendrel)
