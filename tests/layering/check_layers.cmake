cmake_minimum_required(VERSION 3.25)

# Checks every #include of every layer's sources against the layer order.
#   cmake -DROOT=<source tree> -P check_layers.cmake
# Fails, listing each wrong include, when a layer includes a higher one.
#
# Layers, lowest first (the order of the top CMakeLists.txt). A layer may use
# itself and the ones before it; tools and demo may use every layer; tests,
# bench and fuzz are not checked, and no layer may include them. engines holds
# declarations only, so it may have no .cpp file.
set(layers system paradox engines toolkit bde tutility component damage sql tools demo)
set(users_of_all tools demo)
set(test_folders tests bench fuzz)

# Inside paradox/, lowest first:
#   base    the top-level files (formats, codecs, blocks, records, indexes,
#           blobs, cipher, errors, ...), format/, collation/, and any folder
#           not named here: a new low-level file or folder needs no entry
#   lock    the lock files and the locks of open tables
#   family  whole-table operations, their journal and recovery (they lock)
#   table   the open table: the top-level files listed in table_files, which
#           hold locks and recover an interrupted change on open
#   write   create, bulk write, bulk merge (they read tables)
#   edit    row edits and the row-by-row move (they write indexes)
#   salvage blocks found by position and the rebuild from a structure (it
#           builds a new family with the writers)
set(paradox_levels base lock family table write edit salvage)
set(table_files table.cpp table_impl.h cursor.cpp integrity.cpp)

# Known wrong includes, "<file>|<included file>", each with the change that
# removes it.
set(exceptions)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source tree> -P check_layers.cmake")
endif()
get_filename_component(ROOT "${ROOT}" ABSOLUTE)

# The layer of a path inside ROOT ("" when it is in none), and for paradox the
# level inside it.
function(classify path out_layer out_level)
  string(REGEX MATCH "^[^/]+" first "${path}")
  set(layer "")
  set(level "")
  if(first IN_LIST layers OR first IN_LIST test_folders)
    set(layer ${first})
  endif()
  if(layer STREQUAL "paradox")
    string(REGEX REPLACE "^paradox/" "" rest "${path}")
    if(rest MATCHES "^([^/]+)/")
      set(level base)
      if(CMAKE_MATCH_1 IN_LIST paradox_levels)
        set(level ${CMAKE_MATCH_1})
      endif()
    elseif(rest IN_LIST table_files)
      set(level table)
    else()
      set(level base)
    endif()
  endif()
  set(${out_layer} "${layer}" PARENT_SCOPE)
  set(${out_level} "${level}" PARENT_SCOPE)
endfunction()

function(rank list item out)
  list(FIND ${list} "${item}" i)
  if(i EQUAL -1)
    set(i 1000)  # tests, bench, fuzz: above every layer
  endif()
  set(${out} ${i} PARENT_SCOPE)
endfunction()

set(wrong "")
set(files_checked 0)
set(includes_checked 0)
foreach(layer ${layers})
  if(NOT IS_DIRECTORY "${ROOT}/${layer}")
    continue()
  endif()
  file(GLOB_RECURSE sources RELATIVE "${ROOT}"
    "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.hpp" "${ROOT}/${layer}/*.cpp" "${ROOT}/${layer}/*.cc")
  list(SORT sources)
  if(layer STREQUAL "engines")
    foreach(source ${sources})
      if(source MATCHES "\\.(cpp|cc)$")
        list(APPEND wrong "${source}: engines holds declarations only")
      endif()
    endforeach()
  endif()
  if(layer IN_LIST users_of_all)
    continue()
  endif()
  rank(layers ${layer} layer_rank)
  foreach(source ${sources})
    math(EXPR files_checked "${files_checked} + 1")
    classify("${source}" from_layer from_level)
    get_filename_component(source_dir "${source}" DIRECTORY)
    file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]+[\">]")
    foreach(line ${lines})
      string(REGEX MATCH "[\"<]([^\">]+)[\">]" ignored "${line}")
      set(included "${CMAKE_MATCH_1}")
      classify("${included}" to_layer to_level)
      if(to_layer STREQUAL "" AND EXISTS "${ROOT}/${source_dir}/${included}")
        # A path relative to the including file.
        file(RELATIVE_PATH included "${ROOT}" "${ROOT}/${source_dir}/${included}")
        classify("${included}" to_layer to_level)
      endif()
      if(to_layer STREQUAL "")
        continue()  # a system or third-party header
      endif()
      math(EXPR includes_checked "${includes_checked} + 1")
      if("${source}|${included}" IN_LIST exceptions)
        continue()
      endif()
      rank(layers ${to_layer} to_rank)
      if(to_rank GREATER layer_rank)
        list(APPEND wrong "${source}: includes ${included}: ${layer} may not use ${to_layer}")
      elseif(to_layer STREQUAL "paradox" AND from_layer STREQUAL "paradox")
        rank(paradox_levels ${from_level} from_rank)
        rank(paradox_levels ${to_level} to_level_rank)
        if(to_level_rank GREATER from_rank)
          list(APPEND wrong
            "${source}: includes ${included}: paradox ${from_level} may not use paradox ${to_level}")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

list(LENGTH wrong count)
if(count GREATER 0)
  list(JOIN wrong "\n  " text)
  message(FATAL_ERROR "layering: ${count} includes against the layer order:\n  ${text}")
endif()
message(STATUS "layering: ${includes_checked} includes in ${files_checked} files follow the layer order")
