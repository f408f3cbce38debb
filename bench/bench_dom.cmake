# The DOM benchmark measures against libxml2's own parser.
target_link_libraries(${name} PRIVATE LibXml2::LibXml2)
