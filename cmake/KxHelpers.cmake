# Helpers shared by the folder CMakeLists files.
#
# The layers and what each may include are the table of cmake/KxLayers.cmake. Every target made
# from a layer compiles against an include root of its own, build/include/<target>, holding
# links to exactly the headers its row allows, laid out as <kxsoap/<folder>/<header>>.
#
# kx_add_unit_library(NAME SOURCES... [LIBS libs...])
#   An object library that becomes part of the shared library kxsoap (NAME is a row of the table).
# kx_layer_includes(TARGET [MORE_TARGETS...])
#   Gives a target made from a layer (a shared library, the CLI, the workbench) its include root,
#   and the same root to further targets built from that layer's sources.
# kx_add_test(NAME SOURCES... [LIBS libs...] [ENV VAR=value...])
#   A GoogleTest executable linked to kxsoap and the tests' support library (kx_test_support,
#   headers <kxtest/...>), registered with CTest (ENV: one VAR=value for its environment).
#   Tests, benchmarks and fuzz targets see every header (kx_all_headers).

set(KX_SOURCE_ROOT ${CMAKE_SOURCE_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/KxLayerRules.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/KxLayers.cmake)
kx_layers_validate()

set_property(GLOBAL PROPERTY KX_OBJECT_LIBS "")
set_property(GLOBAL PROPERTY KX_LINK_LIBS "")
set(KX_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)
# The CMake targets that bring the headers of the table's library names, once they are found.
set(KX_LIB_TARGET_libxml2 LibXml2::LibXml2)
set(KX_LIB_TARGET_openssl OpenSSL::Crypto)
set(KX_LIB_TARGET_qt Qt6::Widgets)
set(KX_LIB_TARGET_curl CURL::libcurl)

# Makes <root>/kxsoap/<header> a link to the source header, for each header (relative paths).
function(kx_link_headers root)
  foreach(h ${ARGN})
    get_filename_component(dir ${root}/kxsoap/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${h} ${root}/kxsoap/${h} SYMBOLIC)
  endforeach()
endfunction()

# Writes the include root of a layer and returns its folder.
function(kx_layer_include_root target out)
  set(root ${KX_INCLUDE_ROOTS}/${target})
  file(REMOVE_RECURSE ${root})
  kx_layer_visible_headers(${target} headers)
  kx_link_headers(${root} ${headers})
  set(${out} ${root} PARENT_SCOPE)
endfunction()

function(kx_layer_includes target)
  get_property(layers GLOBAL PROPERTY KX_LAYERS)
  if(NOT target IN_LIST layers)
    message(FATAL_ERROR "kx_layer_includes: ${target} is not a row of cmake/KxLayers.cmake")
  endif()
  kx_layer_include_root(${target} root)
  # The third-party headers the row allows come with their libraries' targets.
  kx_layer_visible_libs(${target} libs)
  set(lib_targets "")
  foreach(lib ${libs})
    if(DEFINED KX_LIB_TARGET_${lib} AND TARGET ${KX_LIB_TARGET_${lib}})
      list(APPEND lib_targets ${KX_LIB_TARGET_${lib}})
    endif()
  endforeach()
  # Further targets built from the same layer's sources (the workbench's main program).
  foreach(t ${target} ${ARGN})
    target_include_directories(${t} PRIVATE ${root})
    if(lib_targets)
      target_link_libraries(${t} PRIVATE ${lib_targets})
    endif()
  endforeach()
endfunction()

function(kx_add_unit_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a folder whose first unit has not been written yet
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  kx_layer_includes(${name})
  target_compile_definitions(${name} PRIVATE KXSOAP_BUILDING)
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY KX_LINK_LIBS ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_OBJECT_LIBS ${name})
endfunction()

# The headers of the installed API: the public headers of every layer but the programs'.
function(kx_installed_headers out)
  get_property(layers GLOBAL PROPERTY KX_LAYERS)
  set(result "")
  foreach(t ${layers})
    if(t STREQUAL "kxsoap_cli" OR t STREQUAL "kxsoap_workbench")
      continue()
    endif()
    kx_layer_public_headers(${t} headers)
    list(APPEND result ${headers})
  endforeach()
  list(REMOVE_DUPLICATES result)
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(kx_finish_library)
  get_property(objs GLOBAL PROPERTY KX_OBJECT_LIBS)
  get_property(libs GLOBAL PROPERTY KX_LINK_LIBS)
  set(sources "")
  foreach(o ${objs})
    list(APPEND sources $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(kxsoap SHARED ${sources})
  add_library(kxsoap::kxsoap ALIAS kxsoap)
  set_target_properties(kxsoap PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  # Users (and the example) see the installed API only, laid out as it is installed.
  set(public_root ${KX_INCLUDE_ROOTS}/public)
  file(REMOVE_RECURSE ${public_root})
  kx_installed_headers(installed)
  kx_link_headers(${public_root} ${installed})
  target_include_directories(kxsoap INTERFACE $<BUILD_INTERFACE:${public_root}>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(kxsoap INTERFACE cxx_std_20)
  if(libs)
    list(REMOVE_DUPLICATES libs)
    target_link_libraries(kxsoap PRIVATE ${libs})
  endif()
  target_link_libraries(kxsoap PRIVATE ${CMAKE_DL_LIBS})
  # The platform libraries kxsoap loads at run time are built with it, beside it.
  foreach(runtime kxcapi kxcryptext kxsspi)
    if(TARGET ${runtime})
      add_dependencies(kxsoap ${runtime})
    endif()
  endforeach()

  # Tests, benchmarks and fuzz targets may reach every header, private ones included.
  set(all_root ${KX_INCLUDE_ROOTS}/all)
  file(REMOVE_RECURSE ${all_root})
  get_property(layers GLOBAL PROPERTY KX_LAYERS)
  set(all "")
  foreach(t ${layers})
    kx_layer_own_headers(${t} own)
    list(APPEND all ${own})
  endforeach()
  list(REMOVE_DUPLICATES all)
  kx_link_headers(${all_root} ${all})
  add_library(kx_all_headers INTERFACE)
  target_include_directories(kx_all_headers INTERFACE ${all_root})
endfunction()

function(kx_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kxsoap kx_all_headers kx_test_support GTest::gtest GTest::gtest_main ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE KX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
                                             KX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Tests that run the command-line tool need it built.
  if(TARGET kxsoap_cli)
    add_dependencies(${name} kxsoap_cli)
  endif()
  # One environment entry at most: discovered tests take each list element as a separate word.
  if(ARG_ENV)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
