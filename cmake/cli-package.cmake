# The Linux package of tollivan-cli, included at the end of cli/CMakeLists.txt:
# a manual page made at build time from the program's --help and --version by
# help2man, installed with the program (cmake --install), and CPack's Debian
# package of both (scripts/package.sh runs cpack). Native builds only.
if(WIN32 OR CMAKE_CROSSCOMPILING OR TOLLIVAN_SANITIZE)
  return()
endif()
include(GNUInstallDirs)

find_program(TOLLIVAN_HELP2MAN help2man)
if(TOLLIVAN_HELP2MAN)
  set(TOLLIVAN_CLI_MANPAGE ${CMAKE_CURRENT_BINARY_DIR}/tollivan-cli.1)
  set(TOLLIVAN_CLI_MAN_EXAMPLES ${CMAKE_CURRENT_BINARY_DIR}/tollivan-cli-examples.h2m)
  # help2man dates the page from SOURCE_DATE_EPOCH when it is set; gzip -n
  # leaves out the file name and time: the same program gives the same page.
  # help2man reads only the top-level --help: every command's examples come
  # from its own --help, through an --include file made first.
  add_custom_command(
    OUTPUT ${TOLLIVAN_CLI_MANPAGE}.gz
    COMMAND python3 ${PROJECT_SOURCE_DIR}/cmake/cli_man_examples.py $<TARGET_FILE:tollivan-cli>
            ${TOLLIVAN_CLI_MAN_EXAMPLES}
    COMMAND ${TOLLIVAN_HELP2MAN} --no-info --section=1
            "--name=addresses of PlayStation programs between RAM, PS-X EXE files and CD images"
            --include=${TOLLIVAN_CLI_MAN_EXAMPLES}
            --output=${TOLLIVAN_CLI_MANPAGE} $<TARGET_FILE:tollivan-cli>
    COMMAND gzip -n -9 -f ${TOLLIVAN_CLI_MANPAGE}
    DEPENDS tollivan-cli ${PROJECT_SOURCE_DIR}/cmake/cli_man_examples.py
    COMMENT "Manual page of tollivan-cli (help2man)"
    VERBATIM)
  add_custom_target(tollivan-cli-manpage ALL DEPENDS ${TOLLIVAN_CLI_MANPAGE}.gz)
  install(FILES ${TOLLIVAN_CLI_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  message(STATUS "help2man not found: no manual page of tollivan-cli (scripts/setup.sh installs it)")
endif()
# The shell completions, written by the program from its own command tables
# (tollivan-cli completions SHELL), where Debian's bash, zsh and fish read them.
set(TOLLIVAN_CLI_COMPLETIONS ${CMAKE_CURRENT_BINARY_DIR}/completions)
add_custom_command(
  OUTPUT ${TOLLIVAN_CLI_COMPLETIONS}/tollivan-cli ${TOLLIVAN_CLI_COMPLETIONS}/_tollivan-cli
         ${TOLLIVAN_CLI_COMPLETIONS}/tollivan-cli.fish
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOLLIVAN_CLI_COMPLETIONS}
  COMMAND $<TARGET_FILE:tollivan-cli> completions bash > ${TOLLIVAN_CLI_COMPLETIONS}/tollivan-cli
  COMMAND $<TARGET_FILE:tollivan-cli> completions zsh > ${TOLLIVAN_CLI_COMPLETIONS}/_tollivan-cli
  COMMAND $<TARGET_FILE:tollivan-cli> completions fish > ${TOLLIVAN_CLI_COMPLETIONS}/tollivan-cli.fish
  DEPENDS tollivan-cli
  COMMENT "Shell completions of tollivan-cli"
  VERBATIM)
add_custom_target(tollivan-cli-completions ALL DEPENDS ${TOLLIVAN_CLI_COMPLETIONS}/tollivan-cli)
install(FILES ${TOLLIVAN_CLI_COMPLETIONS}/tollivan-cli DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${TOLLIVAN_CLI_COMPLETIONS}/_tollivan-cli DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/zsh/vendor-completions)
install(FILES ${TOLLIVAN_CLI_COMPLETIONS}/tollivan-cli.fish DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/fish/vendor_completions.d)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/tollivan-cli RENAME copyright)

set(TOLLIVAN_DEB_MAINTAINER "The Tollivan developers <maintainers@tollivan.invalid>"
    CACHE STRING "Maintainer field of the Debian package of tollivan-cli")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tollivan-cli)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Tollivan developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "address calculator for PlayStation (PSX) programs, on the command line")
set(CPACK_PACKAGE_DESCRIPTION
    "tollivan-cli converts addresses of PlayStation programs: RAM addresses to PS-X EXE\n"
    "file offsets and back (with the standard index, one from a PS-X EXE header or from\n"
    "the user index file user.ind), load/store targets, and byte offsets of raw CD\n"
    "images to sectors. It reads values from its arguments or from standard input and\n"
    "writes plain text, tab-separated values or JSON Lines. Its results and messages\n"
    "are those of the Tollivan dialog for Windows, whose code it shares.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TOLLIVAN_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps (dpkg-dev) works out Depends from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
