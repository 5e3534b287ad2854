# SPDX-License-Identifier: MIT
# Installing, the Debian package and the Windows download.
include(GNUInstallDirs)
# A plain install, cmake --install: the game in bin/ and its manual page as it is.
install(TARGETS velmorintas RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT plain)
install(FILES doc/velmorintas.6 DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 COMPONENT plain)

# The game's session over ssh (packaging/ssh): the one a build's sshd runs, which plays this
# build's game, for the tests, the benchmark and scripts/ssh-server; the package has its own.
if(NOT WIN32 AND NOT EMSCRIPTEN)
  set(VELMORINTAS_GAME "$<TARGET_FILE:velmorintas>")
  configure_file(packaging/ssh/ssh-session.in ssh/ssh-session.in @ONLY)
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/ssh-session INPUT ${PROJECT_BINARY_DIR}/ssh/ssh-session.in
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
    WORLD_EXECUTE)
endif()

# The Debian package, laid out as Debian's games are: the game in /usr/games, the manual page
# and the changelog compressed, a desktop entry, AppStream metadata and the copyright file. Only
# the package asks for these files.
find_program(VELMORINTAS_GZIP gzip)
if(NOT WIN32 AND NOT EMSCRIPTEN AND VELMORINTAS_GZIP)
  set(packaged ${PROJECT_BINARY_DIR}/packaged)
  set(compressed)
  foreach(file doc/velmorintas.6 packaging/changelog)
    get_filename_component(name ${file} NAME)
    if(name STREQUAL changelog)
      set(name changelog.Debian)
    endif()
    # -n keeps the file's name and time out of the archive, so that it is the same every build.
    add_custom_command(OUTPUT ${packaged}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${file} ${packaged}/${name}
      COMMAND ${VELMORINTAS_GZIP} -9nf ${packaged}/${name}
      DEPENDS ${file} VERBATIM)
    list(APPEND compressed ${packaged}/${name}.gz)
  endforeach()
  add_custom_target(packaged_files ALL DEPENDS ${compressed})

  set(package COMPONENT deb EXCLUDE_FROM_ALL)
  install(TARGETS velmorintas RUNTIME DESTINATION games ${package})
  # Stripped as Debian strips its packages' programs: the compilers' notes go too.
  if(CMAKE_STRIP)
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games/velmorintas\" COMMAND_ERROR_IS_FATAL ANY)
      endif()" ${package})
  endif()
  install(FILES ${packaged}/velmorintas.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6 ${package})
  install(FILES packaging/velmorintas.desktop
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications ${package})
  install(FILES packaging/velmorintas.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo ${package})
  install(FILES packaging/velmorintas.svg
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/scalable/apps ${package})
  install(FILES packaging/copyright ${packaged}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/velmorintas ${package})

  # The game served over ssh (doc/ssh.md): its sshd's configuration, the session it runs, which
  # plays the packaged game, and the service that starts it; the account players log in to is
  # made on install.
  set(VELMORINTAS_GAME /usr/games/velmorintas)
  configure_file(packaging/ssh/ssh-session.in ${packaged}/ssh-session @ONLY)
  install(PROGRAMS ${packaged}/ssh-session DESTINATION lib/velmorintas ${package})
  install(FILES packaging/ssh/sshd_config DESTINATION /etc/velmorintas ${package})
  install(FILES packaging/ssh/velmorintas-ssh.service DESTINATION /lib/systemd/system ${package})
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/ssh/postinst
    ${PROJECT_SOURCE_DIR}/packaging/ssh/postrm ${PROJECT_SOURCE_DIR}/packaging/ssh/conffiles)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # The account is made with adduser; the server itself is the system's sshd, which a player
  # at the machine does not need.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS adduser)
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "openssh-server")
endif()

# The Windows download, a zip: the game, a read-me written for Windows players and the licence,
# as text files with the line ends Windows editors and consoles expect. The game needs nothing
# else.
if(WIN32)
  set(download COMPONENT download EXCLUDE_FROM_ALL)
  configure_file(packaging/README-windows.txt zip/README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE zip/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(TARGETS velmorintas RUNTIME DESTINATION . ${download})
  install(FILES ${PROJECT_BINARY_DIR}/zip/README.txt ${PROJECT_BINARY_DIR}/zip/LICENSE.txt
    DESTINATION . ${download})
endif()

set(CPACK_PACKAGE_NAME velmorintas)
set(CPACK_PACKAGE_CONTACT "VELMORINTAS developers <velmorintas@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "A single-player arcade game for a text terminal. Keep the bird in
the air with the space bar while pipes scroll in from the right; every pipe
passed scores a point, and the best score is kept between games. The game
speaks Romanian.")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL download)
else()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL deb)
endif()
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
