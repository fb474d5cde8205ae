# Install rules, the CMake and pkg-config packages, and the Debian packages.
#
# Components: program (the program), man and doc (the manual page and the
# README and LICENSE, for a plain install), dev (library, header, packages).
# The .deb files are made of program and dev, with the manual page and the
# changelog compressed and the copyright file where Debian wants them.
include(CMakePackageConfigHelpers)

set(QUENDAL_MAINTAINER "The quendal developers <quendal@example.org>"
    CACHE STRING "Maintainer named in the Debian packages")
set(quendal_cmake_dir "${CMAKE_INSTALL_LIBDIR}/cmake/quendal")
set(quendal_stage "${PROJECT_BINARY_DIR}/install-files")

install(TARGETS quendal RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(TARGETS quendal_table EXPORT quendalTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT program NAMELINK_COMPONENT dev
  PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quendal COMPONENT dev)

# The manual page, with the version and the installed paths filled in.
if(IS_ABSOLUTE "${CMAKE_INSTALL_DOCDIR}")
  set(QUENDAL_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
else()
  set(QUENDAL_DOCDIR "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}")
endif()
set(QUENDAL_INCLUDEDIR "${CMAKE_INSTALL_FULL_INCLUDEDIR}")
configure_file(${PROJECT_SOURCE_DIR}/doc/quendal.1.in ${quendal_stage}/quendal.1 @ONLY)
install(FILES ${quendal_stage}/quendal.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT man)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT doc)

# The CMake package: quendal::table and a version file.
install(EXPORT quendalTargets NAMESPACE quendal:: DESTINATION ${quendal_cmake_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/quendalConfig.cmake.in
  ${quendal_stage}/quendalConfig.cmake INSTALL_DESTINATION ${quendal_cmake_dir})
write_basic_package_version_file(${quendal_stage}/quendalConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${quendal_stage}/quendalConfig.cmake ${quendal_stage}/quendalConfigVersion.cmake
        DESTINATION ${quendal_cmake_dir} COMPONENT dev)

# The pkg-config file.
file(RELATIVE_PATH QUENDAL_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QUENDAL_PC_TO_PREFIX "${QUENDAL_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quendal.pc.in ${quendal_stage}/quendal.pc @ONLY)
install(FILES ${quendal_stage}/quendal.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT dev)

# What only the Debian packages hold (EXCLUDE_FROM_ALL keeps them out of a
# plain install): the manual page and the changelog compressed with gzip -9n,
# and the licence as each package's copyright file.
find_program(QUENDAL_GZIP gzip)
if(QUENDAL_GZIP)
  # The changelog is dated by the last commit (or SOURCE_DATE_EPOCH, when
  # set), not by the build: two builds of one commit give the same package.
  set(quendal_epoch "$ENV{SOURCE_DATE_EPOCH}")
  if(quendal_epoch STREQUAL "")
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE quendal_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET RESULT_VARIABLE quendal_git_failed)
      if(quendal_git_failed)
        set(quendal_epoch "")
      endif()
      # A new commit configures again, for its date.
      execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE quendal_git_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                      ERROR_QUIET)
      if(quendal_epoch AND EXISTS "${quendal_git_dir}/logs/HEAD")
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                     "${quendal_git_dir}/logs/HEAD")
      endif()
    endif()
  endif()
  # string(TIMESTAMP) takes the time from SOURCE_DATE_EPOCH when it is set;
  # without a date of the sources (no git, no variable) it is the build's.
  set(quendal_saved_epoch "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${quendal_epoch}")
  string(TIMESTAMP QUENDAL_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${quendal_saved_epoch}")
  # CPack dates the files in the packages by SOURCE_DATE_EPOCH too: cpack
  # gets the same date, unless it is given one.
  if(quendal_epoch)
    file(WRITE ${quendal_stage}/cpack_date.cmake
         "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
         "  set(ENV{SOURCE_DATE_EPOCH} \"${quendal_epoch}\")\n"
         "endif()\n")
    set(CPACK_PROJECT_CONFIG_FILE ${quendal_stage}/cpack_date.cmake)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.in ${quendal_stage}/changelog @ONLY)
  foreach(file quendal.1 changelog)
    execute_process(COMMAND ${QUENDAL_GZIP} -9nf -k ${quendal_stage}/${file}
                    COMMAND_ERROR_IS_FATAL ANY)
  endforeach()
  install(FILES ${quendal_stage}/quendal.1.gz DESTINATION share/man/man1
          COMPONENT program EXCLUDE_FROM_ALL)
  foreach(package_component IN ITEMS quendal:program libquendal-dev:dev)
    string(REPLACE ":" ";" package_component "${package_component}")
    list(GET package_component 0 package)
    list(GET package_component 1 component)
    install(FILES ${quendal_stage}/changelog.gz DESTINATION share/doc/${package}
            COMPONENT ${component} EXCLUDE_FROM_ALL)
    install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/${package}
            RENAME copyright COMPONENT ${component} EXCLUDE_FROM_ALL)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/quendal
          COMPONENT program EXCLUDE_FROM_ALL)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quendal)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's synopsis is the first line of its own description.
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "")
set(CPACK_PACKAGE_CONTACT "${QUENDAL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL program dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUENDAL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quendal)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION text)
# The first line is the synopsis; CPack indents the others and marks the
# empty line between paragraphs.
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
"turn dBASE and FoxPro question banks into tests and Moodle imports
quendal reads a question bank kept in a dBASE or FoxPro table (.DBF, memo
file included), one multiple-choice question a record, and writes the
records marked for use as numbered items in a plain text file to edit in a
word processor (with an answer key on request), as files to import into
Moodle (GIFT, Moodle XML, Aiken) or a spreadsheet (CSV), or as shuffled
printed forms of a test with a key for each. It converts the usual DOS and
Windows code pages to UTF-8 and checks every question.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libquendal-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_DESCRIPTION
"read and write dBASE and FoxPro tables from C++ (quendal's table module)
A small module for dBASE tables (.DBF: dBASE III, IV and 7, FoxBASE, FoxPro
and Visual FoxPro, memo files included) on the C++ standard library alone:
open a table, read its records and fields, change records in place, and
create new tables from a list of fields or like an open table. Every call
returns a status code; nothing throws.

This package holds the static library, its headers quendal/dbf_table.h,
quendal/dbf_names.h and quendal/dbf_export.h, a CMake package
(quendal::table) and a pkg-config file (quendal).")
include(CPack)
