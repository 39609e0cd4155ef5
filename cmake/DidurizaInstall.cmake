# What `cmake --install` puts into a prefix, in three components, each one
# Debian package of `cpack` (LIBDIR is lib/<multiarch> on Debian):
#   tool  (diduriza)         bin/diduriza, LIBDIR/diduriza/libtutil32.so and
#                            LIBDIR/diduriza/diduriza_sqlite.so (the loadable
#                            libraries: the verify-and-rebuild library the tool
#                            and the component load, the SQLite extension),
#                            share/man/man1/diduriza.1.gz
#   demo  (diduriza-demo)    bin/diduriza-demo, share/man/man1/diduriza-demo.1.gz
#   dev   (libdiduriza-dev)  include/diduriza/<layer>/, LIBDIR/libdiduriza_*.a,
#                            LIBDIR/cmake/DIduriza/ (find_package(DIduriza)),
#                            LIBDIR/pkgconfig/diduriza.pc
# Each has its copyright and changelog in share/doc/<package>/.
include(CMakePackageConfigHelpers)

# doc/<name> compressed as Debian keeps documentation (no name, no time in
# it, so that two builds give the same bytes); *output is its path.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(diduriza_compressed name output)
  set(compressed ${PROJECT_BINARY_DIR}/doc/${name}.gz)
  add_custom_command(OUTPUT ${compressed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/doc
    COMMAND ${GZIP_PROGRAM} -9 -n -c ${PROJECT_SOURCE_DIR}/doc/${name} > ${compressed}
    DEPENDS ${PROJECT_SOURCE_DIR}/doc/${name} VERBATIM)
  string(MAKE_C_IDENTIFIER ${name} target)
  add_custom_target(diduriza_doc_${target} ALL DEPENDS ${compressed})
  set(${output} ${compressed} PARENT_SCOPE)
endfunction()

# The loadable library is no library to link against: it lives in a folder
# of its own, found by the programs through their run path. Other loadable
# modules the tool's package carries go there too, with COMPONENT tool.
set(DIDURIZA_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/diduriza)
set(DIDURIZA_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DIduriza)
set(DIDURIZA_PKGCONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
set(DIDURIZA_MAINTAINER "DIduriza maintainers <maintainers@users.noreply.c-seed-28d8435d.example>"
    CACHE STRING "the packages' maintainer, name and mail address")

# Each component's package name, for its documentation folder.
set(DIDURIZA_PACKAGE_tool diduriza)
set(DIDURIZA_PACKAGE_demo diduriza-demo)
set(DIDURIZA_PACKAGE_dev libdiduriza-dev)

get_property(layers GLOBAL PROPERTY DIDURIZA_LAYERS)
install(TARGETS ${layers} EXPORT DIdurizaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/diduriza COMPONENT dev)
# A sanitized build's libraries need the sanitizers' run time in every program
# that links them.
if(DIDURIZA_SANITIZE)
  target_link_options(diduriza_system INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()
# A stripped install (cmake --install --strip, and the packages) drops the
# debugging sections of the static libraries, which are most of their size;
# their symbols stay, so that programs still link with them.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    file(GLOB archives \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/libdiduriza_*.a\")
    foreach(archive IN LISTS archives)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --enable-deterministic-archives
                              \"\${archive}\" COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()" COMPONENT dev)

# Exported too, so that an application can copy it beside its own program
# ($<TARGET_FILE:DIduriza::tutil32>).
if(TARGET tutil32)
  install(TARGETS tutil32 EXPORT DIdurizaTargets
    LIBRARY DESTINATION ${DIDURIZA_MODULE_DIR} COMPONENT tool
            PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The SQLite extension beside it, installed with the tool: clients load it
# by its path, and it carries the engine it needs.
if(TARGET diduriza_sqlite)
  install(TARGETS diduriza_sqlite LIBRARY DESTINATION ${DIDURIZA_MODULE_DIR} COMPONENT tool
          PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()

# The component looks for the library beside the program first, then on the
# loader's path, which the run path of each installed program extends. It is
# the old kind of run path (DT_RPATH), which the loader searches also when a
# sanitizer's run time makes the dlopen call on the program's behalf.
file(RELATIVE_PATH module_dir_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${DIDURIZA_MODULE_DIR})
foreach(entry diduriza:tool diduriza-demo:demo)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 program)
  list(GET entry 1 component)
  if(TARGET ${program})
    # Built with it, too: a build path padded for the install would hold
    # empty entries, which the loader reads as the current directory.
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${module_dir_from_bin}"
                                                BUILD_WITH_INSTALL_RPATH ON)
    target_link_options(${program} PRIVATE LINKER:--disable-new-dtags)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
    diduriza_compressed(${program}.1 manual)
    install(FILES ${manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT ${component})
    list(APPEND DIDURIZA_COMPONENTS ${component})
  endif()
endforeach()
list(APPEND DIDURIZA_COMPONENTS dev)

install(EXPORT DIdurizaTargets NAMESPACE DIduriza:: DESTINATION ${DIDURIZA_CONFIG_DIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DIdurizaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DIdurizaConfig.cmake
  INSTALL_DESTINATION ${DIDURIZA_CONFIG_DIR}
  PATH_VARS DIDURIZA_MODULE_DIR)
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DIdurizaConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DIdurizaConfig.cmake
              ${PROJECT_BINARY_DIR}/DIdurizaConfigVersion.cmake
        DESTINATION ${DIDURIZA_CONFIG_DIR} COMPONENT dev)

# pkg-config: the same include folder and libraries as the CMake package, the
# prefix found from the file's own place, so that any prefix works.
file(RELATIVE_PATH DIDURIZA_PC_PREFIX /prefix/${DIDURIZA_PKGCONFIG_DIR} /prefix)
# A sanitized build's libraries need the sanitizers' run time, as above.
set(DIDURIZA_PC_EXTRA_LIBS "")
if(DIDURIZA_SANITIZE)
  set(DIDURIZA_PC_EXTRA_LIBS " -fsanitize=address,undefined")
endif()
string(REGEX REPLACE "/$" "" DIDURIZA_PC_PREFIX "${DIDURIZA_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/diduriza.pc.in ${PROJECT_BINARY_DIR}/diduriza.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/diduriza.pc DESTINATION ${DIDURIZA_PKGCONFIG_DIR} COMPONENT dev)

# Every package's copyright and changelog (compressed, as Debian keeps them).
diduriza_compressed(changelog changelog_gz)
foreach(component IN LISTS DIDURIZA_COMPONENTS)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${changelog_gz}
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${DIDURIZA_PACKAGE_${component}}
          COMPONENT ${component})
endforeach()

# cpack in a build folder: the three packages, installed under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME diduriza)
set(CPACK_PACKAGE_VENDOR "DIduriza")
set(CPACK_PACKAGE_CONTACT "${DIDURIZA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${DIDURIZA_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps Paradox database tables usable")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${DIDURIZA_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time libraries come from dpkg-shlibdeps. No package holds a shared
# library on the loader's path (the module has a folder of its own), so none
# runs ldconfig.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(package_version "${PROJECT_VERSION}")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME diduriza)
set(CPACK_COMPONENT_TOOL_DESCRIPTION "checks, repairs, salvages and exports Paradox tables
The command-line tool diduriza checks Paradox tables (.DB files with their
index, memo and validity files), repairs them through the table protection
component, salvages their rows into new tables and exports them as CSV, JSON,
SQL or SQLite databases. The package holds the loadable verify-and-rebuild
library the tool and the component load, and the SQLite extension that reads
the tables in place from any SQLite client.")

set(CPACK_DEBIAN_DEMO_PACKAGE_NAME diduriza-demo)
set(CPACK_DEBIAN_DEMO_PACKAGE_DEPENDS "diduriza (= ${package_version})")
set(CPACK_COMPONENT_DEMO_DESCRIPTION "window demonstrating the repair of Paradox tables
The Qt window diduriza-demo shows a Paradox table opened through the table
protection component, damages it on request and lets the component repair it,
with its warnings, consent and lock boxes.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libdiduriza-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "diduriza (= ${package_version}), libsodium-dev, pkg-config")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "cmake")
set(CPACK_COMPONENT_DEV_DESCRIPTION "Paradox table protection component and engine (development)
The static libraries and headers of the table protection component and of
its Paradox engine, with a CMake package (find_package(DIduriza)) and a
pkg-config file (diduriza). Programs that use the component load the
verify-and-rebuild library of the diduriza package.")
include(CPack)
