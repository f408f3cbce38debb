# The message corpus and its keys are read from tests/data/soap; the seeds are its messages.
target_compile_definitions(${name} PRIVATE KX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
add_test(NAME replay_${name} COMMAND ${name} -runs=0 ${CMAKE_SOURCE_DIR}/tests/data/soap/encrypted)
