# Install rules, each in one of the components the packages are made of (cmake/KxPackage.cmake):
#   lib        the shared library and its provider modules
#   dev        headers, the CMake package (find_package(kxsoap) -> kxsoap::kxsoap), kxsoap.pc
#              and the libkxsoap.so link
#   cli        the command-line tool, its manual pages and its bash completion (cli/)
#   workbench  the Qt program, its desktop entry, icon and user guide (app/)
include(CMakePackageConfigHelpers)

# Headers keep their layout: <kxsoap/<folder>/<unit>.h>.
kx_installed_headers(headers)
foreach(h ${headers})
  get_filename_component(dir ${h} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kxsoap/${dir}
          COMPONENT dev)
endforeach()
install(TARGETS kxsoap EXPORT kxsoapTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT lib)
install(EXPORT kxsoapTargets NAMESPACE kxsoap:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kxsoap
        COMPONENT dev)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kxsoapConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kxsoapConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kxsoap)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kxsoapConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kxsoapConfig.cmake ${CMAKE_BINARY_DIR}/kxsoapConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kxsoap COMPONENT dev)

# kxsoap.pc for pkg-config. Its paths are those of the prefix installed to, which is known only
# when installing (cmake --install --prefix, cpack): the file is written then.
set(KX_PC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/kxsoap.pc.in)
install(CODE "
  set(KX_PC_VERSION \"${PROJECT_VERSION}\")
  set(KX_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(KX_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(KX_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/kxsoap.pc\")
  message(STATUS \"Installing: \${pc}\")
  configure_file(\"${KX_PC_TEMPLATE}\" \"\${pc}\" @ONLY)
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")
" COMPONENT dev)
