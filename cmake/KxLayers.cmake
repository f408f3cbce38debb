# The layers of kxsoap and what each may include: the one table that both the build and the
# include check (cmake/KxCheckIncludes.cmake) read.
#
#   kx_layer(<target> <folder> [UNITS unit...] [PRIVATE header...] [USES use...] [LIBS lib...])
#
# <target>  the CMake target built from the layer's sources.
# <folder>  its folder; its headers are included as <kxsoap/<folder>/<header>>.
# UNITS     the layer is these units of the folder only (soap/kxSoapUtils); the folder's other
#           sources belong to the layer of the folder without UNITS.
# PRIVATE   headers of the folder that are neither installed nor visible to other layers,
#           unless a layer names one explicitly as <target>:<header>. detail/ is always private.
# USES      the layers whose public headers the layer may include: <target> (its public headers
#           and, through them, what they use) or <target>:<header> (that header only).
# LIBS      third-party libraries whose headers the layer may include: libxml2, openssl,
#           gssapi, qt, curl (an unknown name is an error).
#
# Each target's include path holds exactly what its row allows, so a forbidden include does not
# compile; an unknown name in USES or LIBS fails the configuration.

kx_layer(kx_rtl platform/rtl)
kx_layer(kx_text text USES kx_rtl)
kx_layer(kx_dom platform/dom USES kx_rtl LIBS libxml2)
kx_layer(kxcapi platform/capi
         PRIVATE kxCapiInternal.h kxCapiCert.h kxCapiDer.h kxCapiMd2.h kxCapiKeyAccess.h
         USES kx_rtl:rtlUtf8.h LIBS openssl)
kx_layer(kxcryptext platform/cryptext PRIVATE kxRsaImplicitRejection.h
         USES kxcapi:kxCapiApi.h kxcapi:kxCapiKeyAccess.h LIBS openssl)
kx_layer(kxsspi platform/sspi LIBS gssapi)
kx_layer(kx_html html USES kx_text kx_rtl)
kx_layer(kx_soap_utils soap UNITS kxSoapUtils USES kx_text kx_rtl)
kx_layer(kx_xmlsec_config xmlsec UNITS kxXmlSecurityConfig USES kx_text kx_rtl)
kx_layer(kx_xml xml USES kx_soap_utils kx_xmlsec_config kx_text kx_dom kx_rtl)
kx_layer(kx_crypto crypto USES kx_text kx_rtl kxcapi:kxCapiApi.h kxcryptext:kxCryptExtApi.h)
kx_layer(kx_xmlsec xmlsec USES kx_xml kx_crypto kx_soap_utils kx_xmlsec_config kx_text kx_rtl)
kx_layer(kx_request request USES kx_text kx_rtl)
kx_layer(kx_soap soap USES kx_request kx_xmlsec kx_xml kx_crypto kx_soap_utils kx_text kx_rtl)
kx_layer(kx_auth auth USES kx_request kx_crypto kx_text kx_rtl kxsspi:kxSspiApi.h)
kx_layer(kx_transport transport USES kx_soap kx_auth kx_crypto kx_text kx_rtl LIBS curl)
kx_layer(kxsoap_cli cli
         USES kx_transport kx_soap kx_auth kx_html kx_xmlsec kx_xml kx_crypto kx_request kx_text kx_dom kx_rtl)
kx_layer(kxsoap_workbench app
         USES kx_transport kx_soap kx_auth kx_html kx_xmlsec kx_xml kx_crypto kx_request kx_text kx_dom kx_rtl
         LIBS qt)
