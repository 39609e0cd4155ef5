# cmake -P: install, build the example against the prefix, run it.
# A fresh work folder each run; nothing is fetched.

include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

set(prefix ${WORK_DIR}/prefix)
# No alias file or setting of the user who runs the test reaches the programs.
set(ENV{XDG_CONFIG_HOME} ${WORK_DIR}/config)
unset(ENV{DIDURIZA_ALIASES})
unset(ENV{DIDURIZA_PASSWORD})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/data ${WORK_DIR}/backup ${WORK_DIR}/salvaged)

run(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
foreach(file ${BINDIR}/diduriza ${LIBDIR}/diduriza/libtutil32.so
             ${LIBDIR}/diduriza/diduriza_sqlite.so ${LIBDIR}/libdiduriza_component.a
             ${LIBDIR}/libdiduriza_system.a ${INCLUDEDIR}/diduriza/component/DIduriza.h
             ${INCLUDEDIR}/diduriza/system/win/library_loader.h
             ${LIBDIR}/cmake/DIduriza/DIdurizaConfig.cmake
             ${LIBDIR}/cmake/DIduriza/DIdurizaConfigVersion.cmake
             ${LIBDIR}/pkgconfig/diduriza.pc share/man/man1/diduriza.1.gz
             share/doc/diduriza/copyright share/doc/diduriza/changelog.gz
             share/doc/libdiduriza-dev/copyright)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()

# The example sees the prefix only: no package registry, nothing of the tree.
run(COMMAND ${CMAKE_COMMAND} -S ${EXAMPLE_DIR} -B ${WORK_DIR}/build -G ${GENERATOR}
            -DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
            -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DCMAKE_PREFIX_PATH=${prefix}
            -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF
            -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
file(STRINGS ${WORK_DIR}/build/CMakeCache.txt found REGEX "^DIduriza_DIR:")
if(NOT found STREQUAL "DIduriza_DIR:PATH=${prefix}/${LIBDIR}/cmake/DIduriza")
  message(FATAL_ERROR "the package was not taken from the prefix: ${found}")
endif()
run(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build)
set(example ${WORK_DIR}/build/protected_open)

# pkg-config gives the include folder the CMake package gives (the headers
# include each other as "paradox/...": include/diduriza is on the path), and
# a program built with its flags alone links and runs.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${LIBDIR}/pkgconfig)
run(COMMAND pkg-config --cflags-only-I diduriza OUTPUT pc_include)
string(REGEX REPLACE "^-I([^ \n]*).*" "\\1" pc_include "${pc_include}")
file(REAL_PATH "${pc_include}" pc_include)
file(READ ${WORK_DIR}/build/compile_commands.json commands)
string(REGEX MATCH "-isystem ([^ ]*/include/diduriza)" cmake_include "${commands}")
if(NOT pc_include STREQUAL "${prefix}/${INCLUDEDIR}/diduriza" OR
   NOT CMAKE_MATCH_1 STREQUAL "${prefix}/${INCLUDEDIR}/diduriza")
  message(FATAL_ERROR "include folders differ: pkg-config ${pc_include}, CMake ${CMAKE_MATCH_1}")
endif()
run(COMMAND pkg-config --cflags --libs diduriza OUTPUT pc_flags)
string(STRIP "${pc_flags}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(COMMAND ${CXX_COMPILER} -std=c++20 -o ${WORK_DIR}/pc_example ${EXAMPLE_DIR}/main.cpp ${pc_flags})

# A sound table: opened as it is.
file(GLOB family ${SAMPLE_DIR}/customer.*)
file(COPY ${family} DESTINATION ${WORK_DIR}/data)
file(COPY ${family} DESTINATION ${WORK_DIR}/sound)
run(COMMAND ${example} ${WORK_DIR}/data customer.db OUTPUT out)
expect_output("${out}" "^rows: 55\n$")
run(COMMAND ${WORK_DIR}/pc_example ${WORK_DIR}/data customer.db OUTPUT out)
expect_output("${out}" "^rows: 55\n$")

# A damaged primary index, repaired by the installed library (found through
# the example's run path) from the structure backup the installed tool makes.
run(COMMAND ${prefix}/${BINDIR}/diduriza backup-structure ${WORK_DIR}/data/customer.db
            ${WORK_DIR}/backup/customer.db)
file(WRITE ${WORK_DIR}/damage "!!!")
run(COMMAND dd if=${WORK_DIR}/damage of=${WORK_DIR}/data/customer.px bs=1 seek=2 conv=notrunc)
run(COMMAND ${example} --tutil ${WORK_DIR}/data customer.db ${WORK_DIR}/backup OUTPUT out)
expect_output("${out}" "rows: 55\nrepaired\nlibrary: loaded\n")
run(COMMAND ${prefix}/${BINDIR}/diduriza check ${WORK_DIR}/data/customer.db)

# The installed tool finds the library beside it in the prefix, through its run path.
run(COMMAND ${prefix}/${BINDIR}/diduriza salvage ${WORK_DIR}/sound/customer.db
            --out ${WORK_DIR}/salvaged OUTPUT out)
expect_output("${out}" "kept\t55\n")
