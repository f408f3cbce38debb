# The Debian package (cpack -G DEB): the library and its run-time provider libraries, the
# headers and the CMake package, the command-line tool, the workbench with its desktop entry
# and icon, and the user guide (which the workbench's logo opens).
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/USAGE.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kxsoap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "kxsoap")
set(CPACK_PACKAGE_CONTACT "kxsoap maintainers <kxsoap@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "SOAP messages with WS-Security: library, command-line tool and signing workbench")
set(CPACK_PACKAGE_DESCRIPTION
    "A C++ library for SOAP messages with WS-Security (XML Signature, XML Encryption, exclusive XML canonicalization, X.509 certificates and PKCS #12 files), the kxsoap command-line tool and a Qt signing workbench.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
# The shared-library dependencies (OpenSSL, libxml2, GSSAPI, Qt) are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The development files need the headers that the library's headers include.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libxml2-dev, libssl-dev")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "openssl, xmlsec1")
include(CPack)
