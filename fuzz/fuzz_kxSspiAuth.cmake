# The GSSAPI mechanism modules keep process-lifetime allocations of their own.
if(TEST replay_${name})
  set_tests_properties(replay_${name} PROPERTIES ENVIRONMENT
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan-gssapi.supp:fast_unwind_on_malloc=0")
endif()
