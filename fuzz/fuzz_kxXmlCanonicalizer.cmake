# The canonicalizer fuzz target compares with libxml2's own canonicalization.
target_link_libraries(${name} PRIVATE LibXml2::LibXml2)
