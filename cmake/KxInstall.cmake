# Install rules and the CMake package config (find_package(kxsoap) -> kxsoap::kxsoap).
include(CMakePackageConfigHelpers)

# Headers keep their layout: <kxsoap/<folder>/<unit>.h>.
kx_installed_headers(headers)
foreach(h ${headers})
  get_filename_component(dir ${h} DIRECTORY)
  install(FILES ${CMAKE_SOURCE_DIR}/${h} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kxsoap/${dir})
endforeach()
install(TARGETS kxsoap EXPORT kxsoapTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(EXPORT kxsoapTargets NAMESPACE kxsoap:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kxsoap)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/kxsoapConfig.cmake.in
  ${CMAKE_BINARY_DIR}/kxsoapConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kxsoap)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/kxsoapConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/kxsoapConfig.cmake ${CMAKE_BINARY_DIR}/kxsoapConfigVersion.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/kxsoap)
