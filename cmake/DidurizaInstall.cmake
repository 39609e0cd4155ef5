# What `cmake --install` puts into a prefix, and the Debian package of it:
#   bin/                          diduriza, diduriza-demo (when built)
#   lib/diduriza/libtutil32.so    the verify-and-rebuild library
#   lib/diduriza/diduriza_sqlite.so  the SQLite extension (".load" it in any client)
#   lib/libdiduriza_*.a           the layers
#   include/diduriza/<layer>/     the layers' headers ("component/DIduriza.h")
#   lib/cmake/DIduriza/           find_package(DIduriza): DIduriza::component, ...
include(CMakePackageConfigHelpers)

# The loadable library is no library to link against: it lives in a folder
# of its own, found by the programs through their run path.
set(DIDURIZA_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/diduriza)
set(DIDURIZA_CONFIG_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/DIduriza)

get_property(layers GLOBAL PROPERTY DIDURIZA_LAYERS)
install(TARGETS ${layers} EXPORT DIdurizaTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/diduriza)
# A sanitized build's libraries need the sanitizers' run time in every program
# that links them.
if(DIDURIZA_SANITIZE)
  target_link_options(diduriza_system INTERFACE $<INSTALL_INTERFACE:-fsanitize=address,undefined>)
endif()

# Exported too, so that an application can copy it beside its own program
# ($<TARGET_FILE:DIduriza::tutil32>).
if(TARGET tutil32)
  install(TARGETS tutil32 EXPORT DIdurizaTargets LIBRARY DESTINATION ${DIDURIZA_MODULE_DIR})
endif()

# The SQLite extension beside it, installed with the tool: clients load it
# by its path, and it carries the engine it needs.
if(TARGET diduriza_sqlite)
  install(TARGETS diduriza_sqlite LIBRARY DESTINATION ${DIDURIZA_MODULE_DIR})
endif()

# The component looks for the library beside the program first, then on the
# loader's path, which the run path of each installed program extends. It is
# the old kind of run path (DT_RPATH), which the loader searches also when a
# sanitizer's run time makes the dlopen call on the program's behalf.
file(RELATIVE_PATH module_dir_from_bin /prefix/${CMAKE_INSTALL_BINDIR} /prefix/${DIDURIZA_MODULE_DIR})
foreach(program diduriza diduriza-demo)
  if(TARGET ${program})
    # Built with it, too: a build path padded for the install would hold
    # empty entries, which the loader reads as the current directory.
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${module_dir_from_bin}"
                                                BUILD_WITH_INSTALL_RPATH ON)
    target_link_options(${program} PRIVATE LINKER:--disable-new-dtags)
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

install(EXPORT DIdurizaTargets NAMESPACE DIduriza:: DESTINATION ${DIDURIZA_CONFIG_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/DIdurizaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/DIdurizaConfig.cmake
  INSTALL_DESTINATION ${DIDURIZA_CONFIG_DIR}
  PATH_VARS DIDURIZA_MODULE_DIR)
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/DIdurizaConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/DIdurizaConfig.cmake
              ${PROJECT_BINARY_DIR}/DIdurizaConfigVersion.cmake
        DESTINATION ${DIDURIZA_CONFIG_DIR})

# cpack -G DEB in a build folder: one package of all the above under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME diduriza)
set(CPACK_PACKAGE_VENDOR "DIduriza")
set(CPACK_PACKAGE_CONTACT "DIduriza developers <diduriza@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps Paradox database tables usable")
set(CPACK_PACKAGE_DESCRIPTION "Checks, repairs, salvages and exports Paradox tables (.DB and their \
index, memo and validity files): the command-line tool diduriza, the loadable verify-and-rebuild \
library, the SQLite extension that reads the tables in place, and the static libraries, headers \
and CMake package (find_package(DIduriza)) of the table protection component and its engine.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION database)
# The run-time libraries come from dpkg-shlibdeps; the headers and the CMake
# package need libsodium's development files to link a program.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsodium-dev, pkg-config")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake")
include(CPack)
