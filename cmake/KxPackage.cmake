# The Debian packages (cpack -G DEB), one per install component (cmake/KxInstall.cmake):
#   libkxsoap0        the shared library and its provider modules
#   libkxsoap-dev     headers, CMake package, pkg-config file, the libkxsoap.so link
#   kxsoap            the command-line tool, its manual pages and bash completion
#   kxsoap-workbench  the Qt signing workbench, its desktop entry, icon and user guide
# Run-time dependencies come from the binaries (dpkg-shlibdeps); libkxsoap0 carries a shlibs file,
# so packages built against it depend on "libkxsoap0 (>= version)". Binaries are stripped. Each
# package has its copyright file and changelog under /usr/share/doc/<package>; these are installed
# only into packages (EXCLUDE_FROM_ALL), not by a plain cmake --install.
set(KX_PACKAGE_CONTACT "kxsoap developers <kxsoap-dev@lists.example.org>"
    CACHE STRING "The maintainer named in the Debian packages (Name <address>)")
set(KX_PACKAGE_RELEASE 1 CACHE STRING "The Debian revision of the packages")

set(KX_DEB_VERSION ${PROJECT_VERSION}-${KX_PACKAGE_RELEASE})
set(KX_DEB_PACKAGES libkxsoap0 libkxsoap-dev kxsoap)
set(KX_DEB_COMPONENTS lib dev cli)
if(KX_BUILD_APP)
  list(APPEND KX_DEB_PACKAGES kxsoap-workbench)
  list(APPEND KX_DEB_COMPONENTS workbench)
endif()

# The copyright file and changelog of every package. The changelog's date is that of the
# configuration (or SOURCE_DATE_EPOCH), in the format of Debian changelogs.
string(TIMESTAMP KX_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP KX_DEB_YEAR "%Y" UTC)
set(KX_DEB_CONTACT "${KX_PACKAGE_CONTACT}")
foreach(package component IN ZIP_LISTS KX_DEB_PACKAGES KX_DEB_COMPONENTS)
  set(dir ${CMAKE_BINARY_DIR}/debian-doc/${package})
  set(KX_DEB_PACKAGE ${package})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in ${dir}/copyright @ONLY)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/changelog.in ${dir}/changelog.Debian @ONLY)
  execute_process(COMMAND gzip -9nf ${dir}/changelog.Debian RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of ${dir}/changelog.Debian failed")
  endif()
  install(FILES ${dir}/copyright ${dir}/changelog.Debian.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

# The overview and the library's user guide go with the development files.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/USAGE.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/libkxsoap-dev COMPONENT dev)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxsoap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kxsoap")
set(CPACK_PACKAGE_CONTACT "${KX_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${KX_DEB_COMPONENTS})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${KX_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps finds libkxsoap.so.0 in the build tree (it is in no installed package); the
# packages that link it name libkxsoap0 below, as its shlibs file would.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Each package's description: its summary line, then paragraphs (CPack indents them).
set(kx_about
    "kxsoap reads and writes SOAP messages with WS-Security: XML Signature and XML\nEncryption, exclusive XML canonicalization, X.509 certificates and PKCS #12\nfiles, MIME parts, transfer encodings and HTTP authorization values.")

set(CPACK_DEBIAN_LIB_PACKAGE_NAME libkxsoap0)
set(CPACK_DEBIAN_LIB_PACKAGE_SECTION libs)
# Its shlibs file: packages built against libkxsoap.so.0 depend on libkxsoap0 (>= version). The
# package gets the ldconfig trigger (CPack also writes maintainer scripts that run ldconfig).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_LIB_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
set(CPACK_COMPONENT_LIB_DESCRIPTION "SOAP messages with WS-Security - shared library\n${kx_about}\n\nThis package holds the shared library and the crypto, key-exchange and\nsecurity-package modules it loads at run time.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkxsoap-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# One installed header (platform/dom/domLibxml.h, the bridge to libxml2's trees) includes
# libxml2's headers; no installed header includes OpenSSL's.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libkxsoap0 (= ${KX_DEB_VERSION}), libxml2-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "SOAP messages with WS-Security - development files\n${kx_about}\n\nThis package holds the C++20 headers, the CMake package (find_package(kxsoap))\nand the pkg-config file (kxsoap.pc).")

set(CPACK_DEBIAN_CLI_PACKAGE_NAME kxsoap)
set(CPACK_DEBIAN_CLI_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_CLI_PACKAGE_DEPENDS "libkxsoap0 (>= ${KX_DEB_VERSION})")
set(CPACK_DEBIAN_CLI_PACKAGE_RECOMMENDS "bash-completion")
set(CPACK_COMPONENT_CLI_DESCRIPTION "SOAP messages with WS-Security - command-line tool\n${kx_about}\n\nThis package holds the kxsoap tool: sign, verify, encrypt and decrypt\nmessages, inspect certificates and chains, canonicalize, encode and more.")

set(CPACK_DEBIAN_WORKBENCH_PACKAGE_NAME kxsoap-workbench)
set(CPACK_DEBIAN_WORKBENCH_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_WORKBENCH_PACKAGE_DEPENDS "libkxsoap0 (>= ${KX_DEB_VERSION})")
set(CPACK_COMPONENT_WORKBENCH_DESCRIPTION "SOAP messages with WS-Security - signing workbench\n${kx_about}\n\nThis package holds the Qt signing workbench: edit an envelope, pick the\nelements to sign and a PKCS #12 file, and sign.")
include(CPack)
