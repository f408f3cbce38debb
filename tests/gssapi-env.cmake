# Environment for tests that load GSSAPI mechanisms: under LeakSanitizer the modules' own
# process-lifetime allocations are suppressed (full stacks are needed to see the module frames).
set(KX_GSSAPI_TEST_ENV
    "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan-gssapi.supp:fast_unwind_on_malloc=0")
