# What "cmake --install" and the Debian package (cpack) put where. Included at
# the end of the top CMakeLists.txt; every rule asks for its target, so the
# tree configures while programs are still missing.
#
# Layout below the prefix (/usr for the package):
#   bin/                       the program and the tools (faultpost installs itself)
#   share/vistrelo/            the program's folder (see platform/kernel/Paths.h):
#                              help.html, Control.jar, the simulated cameras
#                              of vistrelo --demo; the web server serves
#                              files from here, so nothing private goes in it
#   share/vistrelo/autostart/  the login entry a user copies to ~/.config/autostart
#   share/applications/, share/icons/hicolor/<n>x<n>/apps/   the menu entry and icon
#   share/man/man1/            a page per program, made from its --help text
#   share/doc/vistrelo/        the guide, the copyright file and the changelog
#   share/lintian/overrides/   lintian's notes on what is so on purpose
#   lib/systemd/user/          the mount service and the virtual camera, which
#                              the package enables for every login (its
#                              maintainer scripts), and the headless program
#
# The same file runs again at install time, to write the units with the
# prefix of that install (see the end).

if(VISTRELO_INSTALLING_UNITS)
  # Install time: the prefix is known only now (cmake --install --prefix, or
  # cpack's /usr).
  set(VISTRELO_INSTALLED_BINDIR "${CMAKE_INSTALL_PREFIX}/bin")
  set(unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/user")
  # A folder per destination: installs into two prefixes may run at once.
  string(MD5 destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
  set(written)
  foreach(unit IN LISTS VISTRELO_UNITS)
    set(unit_file "${VISTRELO_UNITS_BUILD}/${destination}/${unit}")
    configure_file("${VISTRELO_UNITS_SOURCE}/${unit}.in" "${unit_file}" @ONLY)
    list(APPEND written "${unit_file}")
  endforeach()
  # Enabled by the package's postinst (below /etc, where "systemctl disable"
  # reaches them), or by the user after a plain install.
  file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES ${written})
  return()
endif()

# Fixed, not GNUInstallDirs: the program finds its folder by this layout.
set(VISTRELO_INSTALL_BIN bin)
set(VISTRELO_INSTALL_PROGRAM_FOLDER share/vistrelo)
set(install_src ${PROJECT_SOURCE_DIR}/res/install)

# Programs and their manual pages. faultpost's own folder installs it.
set(programs vistrelo swivelrig-service vistrelo-reg vistrelo-vcam)
foreach(program IN LISTS programs)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${VISTRELO_INSTALL_BIN})
  endif()
endforeach()

# A manual page is the program's --help text with a few sections of our own
# (res/install/man/<program>.h2m), so the two cannot drift apart. help2man
# reads the text through a wrapper named as the program (the page's title),
# which lays out the usage lines as help2man expects a synopsis.
# Debian wants pages and changelogs compressed with "gzip -9n" (no name or
# time stamp, so that a rebuild gives the same bytes).
find_program(VISTRELO_HELP2MAN help2man)
find_program(VISTRELO_GZIP gzip REQUIRED)
set(man_pages)
if(VISTRELO_HELP2MAN)
  foreach(program IN LISTS programs ITEMS faultpost)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    set(wrapper ${CMAKE_BINARY_DIR}/man/help/${program})
    file(GENERATE OUTPUT ${wrapper}
      CONTENT "#!/bin/sh\nexec '${install_src}/man/help-for-help2man' '$<TARGET_FILE:${program}>' \"$@\"\n"
      FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              ${VISTRELO_HELP2MAN} --no-info --no-discard-stderr --section=1
              --version-string=${PROJECT_VERSION} --include=${install_src}/man/${program}.h2m
              --output=${page} ${wrapper}
      COMMAND ${VISTRELO_GZIP} -9nf ${page}
      DEPENDS ${program} ${install_src}/man/${program}.h2m ${install_src}/man/help-for-help2man
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page}.gz)
  endforeach()
  add_custom_target(vistrelo_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION share/man/man1)
endif()

# The program's folder.
install(FILES ${PROJECT_SOURCE_DIR}/res/help.html ${PROJECT_SOURCE_DIR}/res/demo-simulation.json
        DESTINATION ${VISTRELO_INSTALL_PROGRAM_FOLDER})
if(TARGET control_jar)
  get_target_property(control_jar_file control_jar JAR_FILE)
  install(FILES ${control_jar_file} DESTINATION ${VISTRELO_INSTALL_PROGRAM_FOLDER})
endif()

# Desktop integration.
if(TARGET vistrelo)
  install(FILES ${install_src}/vistrelo.desktop DESTINATION share/applications)
  install(FILES ${install_src}/vistrelo-autostart.desktop
          DESTINATION ${VISTRELO_INSTALL_PROGRAM_FOLDER}/autostart RENAME vistrelo.desktop)
endif()
if(TARGET vistrelo_art)
  # The program icon as the art build draws it (icon 128), at the theme's sizes.
  foreach(size 16 22 24 32 48 64 128 256)
    install(FILES ${VISTRELO_ART_DIR}/icons/128-${size}.png
            DESTINATION share/icons/hicolor/${size}x${size}/apps RENAME vistrelo.png)
  endforeach()
endif()

# The package's papers.
set(debian_src ${install_src}/debian)
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog)
add_custom_command(OUTPUT ${changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${debian_src}/changelog ${changelog}
  COMMAND ${VISTRELO_GZIP} -9nf ${changelog}
  DEPENDS ${debian_src}/changelog
  COMMENT "Compressing the changelog"
  VERBATIM)
add_custom_target(vistrelo_changelog ALL DEPENDS ${changelog}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md ${debian_src}/copyright ${changelog}.gz
        DESTINATION share/doc/vistrelo)
install(FILES ${debian_src}/lintian-overrides DESTINATION share/lintian/overrides RENAME vistrelo)

# systemd user units, written at install time (above).
set(units)
if(TARGET swivelrig-service)
  list(APPEND units swivelrig-service.service)
endif()
if(TARGET vistrelo-vcam)
  list(APPEND units vistrelo-vcam.service)
endif()
if(TARGET vistrelo)
  list(APPEND units vistrelo-headless.service)
endif()
if(units)
  install(CODE "set(VISTRELO_INSTALLING_UNITS ON)
    set(VISTRELO_UNITS \"${units}\")
    set(VISTRELO_UNITS_SOURCE \"${install_src}\")
    set(VISTRELO_UNITS_BUILD \"${CMAKE_BINARY_DIR}/units\")")
  install(SCRIPT ${CMAKE_CURRENT_LIST_FILE})
endif()

# A stripped install (cpack's) drops the compiler's notes in .comment too, as
# Debian's own packages do.
set(stripped_programs)
foreach(program IN LISTS programs ITEMS faultpost)
  if(TARGET ${program})
    list(APPEND stripped_programs ${program})
  endif()
endforeach()
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    foreach(program IN ITEMS ${stripped_programs})
      execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${VISTRELO_INSTALL_BIN}/\${program}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")

# The Debian package. Depends: the shared libraries that dpkg-shlibdeps finds
# in the programs, and scripts/packages-runtime.txt for what a program starts
# or loads by name.
file(STRINGS ${PROJECT_SOURCE_DIR}/scripts/packages-runtime.txt runtime_lines)
set(runtime_packages)
foreach(line IN LISTS runtime_lines)
  string(STRIP "${line}" line)
  if(line AND NOT line MATCHES "^#")
    list(APPEND runtime_packages ${line})
  endif()
endforeach()
string(REPLACE ";" ", " runtime_depends "${runtime_packages}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vistrelo)
set(CPACK_PACKAGE_VENDOR Quorvanta)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "virtual camera with digital zoom and pan, steered from the tray and the web")
# The long description only: cpack puts the summary above it and indents it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "Vistrelo takes one camera (a USB webcam or a FireWire DV camcorder), centres,
crops, zooms and pans its picture and feeds the virtual camera Vistrelo
that webcam applications open. It lives in the tray and in a small panel,
drives pan/tilt mounts through its mount service and camcorders over
FireWire, and offers a web remote protected by a password.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vistrelo developers <vistrelo@quorvanta.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_depends}")
# Suggested only: v4l2loopback lets every V4L2 application see the camera
# where the PipeWire camera does not reach, but its module brings a compiler
# and the kernel headers; a JRE runs Control.jar.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "v4l2loopback-dkms, default-jre")
set(CPACK_STRIP_FILES ON)
# Enabling the user services, stopping them on removal.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${debian_src}/postinst ${debian_src}/prerm ${debian_src}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
