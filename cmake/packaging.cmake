# Installing the POSIX program and libvelkor (cmake --install BUILD --prefix PREFIX) and their
# Debian packages (cpack -G DEB in the build directory): velkor, the program; libvelkorN, the
# shared library; libvelkor-dev, the header, the static library, velkor.pc and the CMake package
# (lib/CMakeLists.txt). Under PREFIX, for the program:
#   bin/velkor                                  the program
#   lib/velkor/libvelkor-unlha.so               its LZH library, found from bin/ as ../lib/velkor
#   share/locale/LANG/LC_MESSAGES/velkor.mo     the message catalogs (po/CMakeLists.txt)
#   share/man/man1/velkor.1.gz                  the manual page
#   share/bash-completion/completions/velkor    bash completion
#   share/zsh/vendor-completions/_velkor        zsh completion
#   share/doc/velkor/README.md                  the README
#   share/doc/velkor/copyright, changelog.gz    the licence and the changes, as Debian keeps them

install(TARGETS velkor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velkor_unlha)
  install(TARGETS velkor_unlha LIBRARY DESTINATION ${VELKOR_INSTALL_LIBRARYDIR})
endif()
# The manual page takes the project's version; it and the changelog are compressed as Debian's
# policy has them: gzip -9n, so that two builds make the same bytes.
configure_file(${PROJECT_SOURCE_DIR}/docs/velkor.1 ${CMAKE_CURRENT_BINARY_DIR}/velkor.1 @ONLY)
set(VELKOR_COMPRESSED_DOCS)
foreach(document ${CMAKE_CURRENT_BINARY_DIR}/velkor.1 ${PROJECT_SOURCE_DIR}/docs/changelog)
  cmake_path(GET document FILENAME name)
  set(compressed ${CMAKE_CURRENT_BINARY_DIR}/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND gzip -9nc ${document} > ${compressed}
    DEPENDS ${document} VERBATIM)
  list(APPEND VELKOR_COMPRESSED_DOCS ${compressed})
endforeach()
add_custom_target(velkor_compressed_docs ALL DEPENDS ${VELKOR_COMPRESSED_DOCS})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/velkor.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/completions/velkor.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME velkor)
install(FILES ${PROJECT_SOURCE_DIR}/completions/_velkor
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/copyright
        ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Each Debian package keeps the licence and the changes under its own name.
set(VELKOR_LIBRARY_PACKAGE libvelkor${PROJECT_VERSION_MAJOR})
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${VELKOR_LIBRARY_PACKAGE} COMPONENT library)
install(FILES ${PROJECT_SOURCE_DIR}/docs/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libvelkor-dev COMPONENT development)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL program library development)
set(CPACK_PACKAGE_NAME velkor)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME velkor)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME ${VELKOR_LIBRARY_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libvelkor-dev)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
  "${VELKOR_LIBRARY_PACKAGE} (= ${PROJECT_VERSION})")
# The shared library's shlibs file, and the trigger that runs ldconfig once it is unpacked.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/library-control/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/library-control/triggers)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velkor")
set(CPACK_PACKAGE_CONTACT "Velkor team <velkor@velkor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "makes Standard MIDI Files smaller without changing how they sound")
# No line may begin with a dot: dpkg reads such a line as a control statement.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Velkor deletes redundant events from Standard MIDI Files (repeated controller\n"
  "values, changes made while a channel is silent, key and channel pressure, text\n"
  "events), writes others in shorter forms and applies running status. It reads\n"
  "MIDI files and the MIDI files inside LZH archives, and converts whole folder\n"
  "trees at once.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
# Each package's text under the summary line they share.
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
string(CONCAT CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "The shared library libvelkor converts Standard MIDI Files in memory or on\n"
  "disk with the rules of the velkor program, checks that a result is the same\n"
  "music as its source and reports what each rule saved.")
string(CONCAT CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
  "The development files of libvelkor: the header velkor.h, the static library,\n"
  "velkor.pc for pkg-config and the CMake package for find_package(Velkor).")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velkor.example/velkor/")
# dpkg-shlibdeps reads the dependencies off the program and the LZH library: libc6,
# libstdc++6, libgcc-s1 and liblhasa0, which the library is linked against.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
