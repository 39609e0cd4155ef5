# cmake -P: the Debian packages of this build (the tool, the window when it
# is built, the development files), their control fields and files, and the
# tool unpacked, finding the packaged library. Nothing is installed.

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/salvaged)
run(COMMAND ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR})

# package name, then what its Depends must hold, then the files it must hold
# and, after NOT, the files it must not.
set(tool_package diduriza
  "Depends: .*libsodium23.*libsqlite3-0"
  usr/bin/diduriza usr/${LIBDIR}/diduriza/libtutil32.so usr/${LIBDIR}/diduriza/diduriza_sqlite.so
  usr/share/man/man1/diduriza.1.gz
  usr/share/doc/diduriza/copyright usr/share/doc/diduriza/changelog.gz
  NOT usr/${LIBDIR}/libdiduriza_component.a usr/bin/diduriza-demo)
set(dev_package libdiduriza-dev
  "Depends: diduriza \\(= ${VERSION}\\), libsodium-dev, pkg-config"
  usr/${LIBDIR}/libdiduriza_component.a usr/${INCLUDEDIR}/diduriza/component/DIduriza.h
  usr/${LIBDIR}/cmake/DIduriza/DIdurizaConfig.cmake usr/${LIBDIR}/pkgconfig/diduriza.pc
  usr/share/doc/libdiduriza-dev/copyright usr/share/doc/libdiduriza-dev/changelog.gz
  NOT usr/bin/diduriza)
set(demo_package diduriza-demo
  "Depends: diduriza \\(= ${VERSION}\\), .*libqt6widgets6"
  usr/bin/diduriza-demo usr/share/man/man1/diduriza-demo.1.gz
  usr/share/doc/diduriza-demo/copyright
  NOT usr/bin/diduriza usr/${LIBDIR}/diduriza/libtutil32.so)
set(packages tool_package dev_package)
if(DEMO)
  list(APPEND packages demo_package)
endif()

file(GLOB debs ${WORK_DIR}/*.deb)
list(LENGTH debs count)
list(LENGTH packages expected)
if(NOT count EQUAL expected)
  message(FATAL_ERROR "expected ${expected} packages, got: ${debs}")
endif()
foreach(package IN LISTS packages)
  set(entry ${${package}})
  list(POP_FRONT entry name depends)
  set(deb ${WORK_DIR}/${name}_${VERSION}_${ARCH}.deb)
  run(COMMAND dpkg-deb --field ${deb} Package Version Maintainer Depends OUTPUT fields)
  expect_output("${fields}" "Package: ${name}\n")
  expect_output("${fields}" "Version: ${VERSION}\n")
  expect_output("${fields}" "${depends}")
  if(fields MATCHES "@localhost")
    message(FATAL_ERROR "${name}: no real maintainer address:\n${fields}")
  endif()
  run(COMMAND dpkg-deb --contents ${deb} OUTPUT contents)
  set(present TRUE)
  foreach(file IN LISTS entry)
    if(file STREQUAL "NOT")
      set(present FALSE)
    elseif(present)
      expect_output("${contents}" " \\./${file}\n")
    elseif(contents MATCHES " \\./${file}\n")
      message(FATAL_ERROR "${name} holds ${file}")
    endif()
  endforeach()
  # Nothing of the packages is on the loader's path: no ldconfig is run.
  run(COMMAND dpkg-deb --ctrl-tarfile ${deb} OUTPUT control)
  if(control MATCHES "postinst|triggers")
    message(FATAL_ERROR "${name} has maintainer scripts or triggers")
  endif()
endforeach()

# The static libraries are stripped of their debugging sections.
run(COMMAND dpkg-deb --extract ${WORK_DIR}/libdiduriza-dev_${VERSION}_${ARCH}.deb ${WORK_DIR}/dev)
run(COMMAND readelf --sections ${WORK_DIR}/dev/usr/${LIBDIR}/libdiduriza_paradox.a OUTPUT sections)
if(sections MATCHES "\\.debug_info")
  message(FATAL_ERROR "libdiduriza_paradox.a keeps its debugging sections")
endif()

run(COMMAND dpkg-deb --extract ${WORK_DIR}/diduriza_${VERSION}_${ARCH}.deb ${WORK_DIR}/root)
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)
run(COMMAND ${WORK_DIR}/root/usr/bin/diduriza salvage ${SAMPLE_DIR}/country.db
            --out ${WORK_DIR}/salvaged OUTPUT out)
expect_output("${out}" "kept\t18\n")
