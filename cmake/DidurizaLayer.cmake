# diduriza_layer(<target> DEPS <targets...>)
# Builds the sources of the calling folder (recursively) into one static
# library. A folder without sources yet becomes an interface library, so the
# layer's name can be linked before its code exists. The folder's headers are
# the layer's public headers: they keep their paths below the project folder
# ("system/env.h"), in the tree and when installed. Installed and exported,
# the layer is DIduriza::<name without "diduriza_">.
function(diduriza_layer target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(sources)
    add_library(${target} STATIC ${sources})
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  if(headers)
    target_sources(${target} ${scope} FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${headers})
  endif()
  target_link_libraries(${target} ${scope} ${ARG_DEPS})
  string(REGEX REPLACE "^diduriza_" "" name ${target})
  set_target_properties(${target} PROPERTIES EXPORT_NAME ${name})
  set_property(GLOBAL APPEND PROPERTY DIDURIZA_LAYERS ${target})
endfunction()

# The engine layers the loadable verify-and-rebuild library binds to: it
# holds no copy of them (two copies would be two engines, with two sets of
# tables and lock sessions), so a program that loads it holds them whole.
set(DIDURIZA_MODULE_HOST_LAYERS diduriza_bde diduriza_paradox diduriza_system)

# diduriza_module_host(<executable>)
# Makes a program one that can load the library: it exports its symbols and
# links every member of the engine layers, also the ones only the library uses.
function(diduriza_module_host target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  set(archives "")
  foreach(layer ${DIDURIZA_MODULE_HOST_LAYERS})
    string(APPEND archives " $<TARGET_FILE:${layer}>")
  endforeach()
  target_link_options(${target} PRIVATE "SHELL:-Wl,--whole-archive${archives} -Wl,--no-whole-archive")
  add_dependencies(${target} ${DIDURIZA_MODULE_HOST_LAYERS})
endfunction()
