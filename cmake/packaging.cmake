# The packages of the release builds (cpack --preset release-linux|release-arm64|release-windows,
# into build/packages): a .deb for Linux, for the architecture that the build is for, and a .zip
# for Windows. The programs' own install rules sit beside their targets; this file adds the
# documents and the package metadata.

set(PELORIN_PACKAGE_MAINTAINER "The pelorin-touch developers <pelorin-touch@example.org>"
    CACHE STRING "The Maintainer of the Debian package (name <address>)")

set(CPACK_PACKAGE_NAME pelorin-touch)
set(CPACK_PACKAGE_VENDOR "The pelorin-touch developers")
set(CPACK_PACKAGE_CONTACT ${PELORIN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "touch-screen Morse keyboard for a serial keyer")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# Whatever the umask of the build, the folders of a package are 0755.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The packages install README.md, the operators' guide, whole; CONTRIBUTING.md, on the source
# tree, is not installed.
set(operator_readme ${PROJECT_SOURCE_DIR}/README.md)
# Beside it, where its links lead: the pictures of the window and of the full-screen panel, and
# the example memory texts; on
# Linux also an example desktop entry that starts the keyboard full-screen at login, and a
# systemd user service that keeps the pseudo-terminal of a keyer over the network.
set(readme_pictures ${PROJECT_SOURCE_DIR}/docs/pelorin-touch.png
                   ${PROJECT_SOURCE_DIR}/docs/pelorin-touch-fullscreen.png)
set(example_memory_texts ${PROJECT_SOURCE_DIR}/examples/pelorin-touch.ini)
set(example_autostart_entry ${PROJECT_SOURCE_DIR}/examples/pelorin-touch-autostart.desktop)
set(example_socat_service ${PROJECT_SOURCE_DIR}/examples/pelorin-touch-socat.service)

if(WIN32)
  # pelorin-touch.exe with README.md (its pictures in docs\, the example memory texts in
  # examples\), LICENSE.txt and the notices of the libraries that the static link puts into
  # it, in one folder pelorin-touch-<version>-win64.
  set(CPACK_GENERATOR ZIP)
  install(FILES ${operator_readme} ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY-NOTICES.txt
          DESTINATION .)
  install(FILES ${readme_pictures} DESTINATION docs)
  install(FILES ${example_memory_texts} DESTINATION examples)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
else()
  include(GNUInstallDirs)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "One window of 51 large keys (the digits, the letters in QWERTZ order, the
prosigns, a clear key, speed keys and four memory keys) for a touch screen
beside the rig. Each touch sends its character or command over a serial port
to an external Morse keyer in host mode, which keys the transmitter.
.
keyer-sim, a simulated keyer on a pseudo-terminal, is included for trying the
keyboard without hardware.")
  # dpkg-shlibdeps names the packages of the libraries that the programs load; it takes them
  # from the multiarch folder of the programs' own architecture, so a cross build works too.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # FLTK loads libXrandr only when the program runs, to follow a change of the screen's size:
  # no program links it, so dpkg-shlibdeps cannot see it.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libxrandr2)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
  endif()

  set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_PACKAGE_NAME})
  set(staged ${PROJECT_BINARY_DIR}/packaging)

  # The copyright file in Debian's machine-readable format, with the licence text of LICENSE.
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX REPLACE "^.*\nCopyright [^\n]*\n\n" "" licence "${licence}")
  string(REGEX REPLACE "\n$" "" licence "${licence}")
  string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " PELORIN_LICENSE_TEXT " ${licence}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${staged}/copyright @ONLY)

  # Debian keeps the changelog and the manual pages compressed, without a time stamp.
  set(compressed)
  foreach(source debian/changelog man/pelorin-touch.1 man/keyer-sim.1)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${staged}/${name}.gz
                       COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/packaging/${source}
                               > ${staged}/${name}.gz
                       DEPENDS ${PROJECT_SOURCE_DIR}/packaging/${source} VERBATIM)
    list(APPEND compressed ${staged}/${name}.gz)
  endforeach()
  add_custom_target(pelorin_package_documents ALL DEPENDS ${compressed})

  install(FILES ${staged}/copyright ${staged}/changelog.gz ${operator_readme}
          DESTINATION ${doc_dir})
  install(FILES ${readme_pictures} DESTINATION ${doc_dir}/docs)
  install(FILES ${example_memory_texts} ${example_autostart_entry} ${example_socat_service}
          DESTINATION ${doc_dir}/examples)
  install(FILES ${staged}/pelorin-touch.1.gz ${staged}/keyer-sim.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  # As in Debian's own packages, the programs carry no compiler notes (.comment).
  foreach(program pelorin-touch keyer-sim)
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}")
    install(CODE "execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment
                                  \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)")
  endforeach()
  # The program's icon is installed with its desktop entry (app/CMakeLists.txt).
endif()

include(CPack)
