# cmake -P: the Debian package of this build, its control fields and files,
# and its tool unpacked, finding the packaged library. Nothing is installed.

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/salvaged)
run(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})
file(GLOB packages ${WORK_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package, got: ${packages}")
endif()

run(COMMAND dpkg-deb --field ${packages} Package Version Depends OUTPUT fields)
expect_output("${fields}" "Package: diduriza\n")
expect_output("${fields}" "Version: ${VERSION}\n")
# The development files' needs, and the run-time libraries dpkg-shlibdeps found.
expect_output("${fields}" "Depends: libsodium-dev, pkg-config, .*libsodium23.*libsqlite3-0")

run(COMMAND dpkg-deb --contents ${packages} OUTPUT contents)
foreach(file usr/bin/diduriza usr/${LIBDIR}/diduriza/libtutil32.so
             usr/${LIBDIR}/diduriza/diduriza_sqlite.so usr/${LIBDIR}/libdiduriza_component.a
             usr/${INCLUDEDIR}/diduriza/component/DIduriza.h
             usr/${LIBDIR}/cmake/DIduriza/DIdurizaConfig.cmake)
  expect_output("${contents}" " \\./${file}\n")
endforeach()

run(COMMAND dpkg-deb --extract ${packages} ${WORK_DIR}/root)
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)
run(COMMAND ${WORK_DIR}/root/usr/bin/diduriza salvage ${SAMPLE_DIR}/country.db
            --out ${WORK_DIR}/salvaged OUTPUT out)
expect_output("${out}" "kept\t18\n")
