# Helpers shared by the folder CMakeLists files.
#
# kx_add_unit_library(NAME SOURCES... [USES targets...] [LIBS libs...])
#   An object library that becomes part of the shared library kxsoap. Its own folder is its
#   include directory; USES names the kxsoap object libraries whose headers it may include.
# kx_add_test(NAME SOURCES... [LIBS libs...] [ENV VAR=value...])
#   A GoogleTest executable linked to kxsoap, registered with CTest (ENV: one VAR=value for its environment).

set_property(GLOBAL PROPERTY KX_OBJECT_LIBS "")
set_property(GLOBAL PROPERTY KX_PUBLIC_HEADERS "")
set_property(GLOBAL PROPERTY KX_LINK_LIBS "")

function(kx_add_unit_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;USES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a folder whose first unit has not been written yet
  endif()
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC $<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>)
  target_compile_definitions(${name} PRIVATE KXSOAP_BUILDING)
  foreach(use ${ARG_USES})
    # Resolved when the build is generated, so folders may be added in any order and a folder
    # without sources yet is simply left out.
    target_link_libraries(${name} PUBLIC $<TARGET_NAME_IF_EXISTS:${use}>)
  endforeach()
  if(ARG_LIBS)
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
    set_property(GLOBAL APPEND PROPERTY KX_LINK_LIBS ${ARG_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY KX_OBJECT_LIBS ${name})
  file(GLOB headers ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set_property(GLOBAL APPEND PROPERTY KX_PUBLIC_HEADERS ${headers})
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
  foreach(o ${objs})
    get_target_property(inc ${o} INTERFACE_INCLUDE_DIRECTORIES)
    target_include_directories(kxsoap PUBLIC ${inc})
  endforeach()
  target_include_directories(kxsoap INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/kxsoap>)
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
endfunction()

function(kx_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE kxsoap GTest::gtest GTest::gtest_main ${ARG_LIBS})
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
