# What "cmake --install" and the Debian package (cpack) put where. Included at
# the end of the top CMakeLists.txt; every rule asks for its target, so the
# tree configures while programs are still missing.
#
# Layout below the prefix (/usr for the package):
#   bin/                       the program and the tools (faultpost installs itself)
#   share/vistrelo/            the program's folder (see platform/kernel/Paths.h):
#                              help.html, Control.jar; the web server serves
#                              files from here, so nothing private goes in it
#   share/vistrelo/autostart/  the login entry a user copies to ~/.config/autostart
#   share/applications/, share/icons/hicolor/<n>x<n>/apps/   the menu entry and icon
#   share/man/man1/            a page per program, made from its --help text
#   lib/systemd/user/          the mount service and the virtual camera, both
#                              started at every login, and the headless program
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
  file(INSTALL DESTINATION "${unit_dir}" TYPE FILE FILES ${written})
  # Started for every user at login, as if enabled with "systemctl --global".
  file(MAKE_DIRECTORY "$ENV{DESTDIR}${unit_dir}/default.target.wants")
  foreach(unit IN LISTS VISTRELO_UNITS_AT_LOGIN)
    file(CREATE_LINK "../${unit}" "$ENV{DESTDIR}${unit_dir}/default.target.wants/${unit}" SYMBOLIC)
  endforeach()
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
# (res/install/man/<program>.h2m), so the two cannot drift apart.
find_program(VISTRELO_HELP2MAN help2man)
set(man_pages)
if(VISTRELO_HELP2MAN)
  foreach(program IN LISTS programs ITEMS faultpost)
    if(NOT TARGET ${program})
      continue()
    endif()
    set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
    add_custom_command(OUTPUT ${page}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
              ${VISTRELO_HELP2MAN} --no-info --no-discard-stderr --section=1
              --version-string=${PROJECT_VERSION} --include=${install_src}/man/${program}.h2m
              --output=${page} $<TARGET_FILE:${program}>
      DEPENDS ${program} ${install_src}/man/${program}.h2m
      COMMENT "Writing the manual page of ${program}"
      VERBATIM)
    list(APPEND man_pages ${page})
  endforeach()
  add_custom_target(vistrelo_man_pages ALL DEPENDS ${man_pages})
  install(FILES ${man_pages} DESTINATION share/man/man1)
endif()

# The program's folder.
install(FILES ${PROJECT_SOURCE_DIR}/res/help.html DESTINATION ${VISTRELO_INSTALL_PROGRAM_FOLDER})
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
install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md DESTINATION share/doc/vistrelo OPTIONAL)

# systemd user units, written at install time (above).
set(units)
set(units_at_login)
if(TARGET swivelrig-service)
  list(APPEND units swivelrig-service.service)
  list(APPEND units_at_login swivelrig-service.service)
endif()
if(TARGET vistrelo-vcam)
  list(APPEND units vistrelo-vcam.service)
  list(APPEND units_at_login vistrelo-vcam.service)
endif()
if(TARGET vistrelo)
  list(APPEND units vistrelo-headless.service)
endif()
if(units)
  install(CODE "set(VISTRELO_INSTALLING_UNITS ON)
    set(VISTRELO_UNITS \"${units}\")
    set(VISTRELO_UNITS_AT_LOGIN \"${units_at_login}\")
    set(VISTRELO_UNITS_SOURCE \"${install_src}\")
    set(VISTRELO_UNITS_BUILD \"${CMAKE_BINARY_DIR}/units\")")
  install(SCRIPT ${CMAKE_CURRENT_LIST_FILE})
endif()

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
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "virtual camera with digital zoom and pan, steered from the tray and the web
 Vistrelo takes one camera (a USB webcam or a FireWire DV camcorder), centres,
 crops, zooms and pans its picture and feeds the virtual camera Vistrelo
 that webcam applications open. It lives in the tray and in a small panel,
 drives pan/tilt mounts through its mount service and camcorders over
 FireWire, and offers a web remote protected by a password.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vistrelo developers <vistrelo@quorvanta.invalid>")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${runtime_depends}")
# v4l2loopback lets every V4L2 application see the camera; a JRE runs Control.jar.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "v4l2loopback-dkms")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "default-jre")
set(CPACK_STRIP_FILES ON)
include(CPack)
