# The message corpus and its keys are read from tests/data/soap; the seeds are its messages.
# tests/data/soap/findings holds the inputs of past findings (a verified message with a second,
# unchecked signature inside a header block, whose references sign nothing the verdict rests on).
target_compile_definitions(${name} PRIVATE KX_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
add_test(NAME replay_${name} COMMAND ${name} -runs=0 ${CMAKE_SOURCE_DIR}/tests/data/soap/signed
                                     ${CMAKE_SOURCE_DIR}/tests/data/soap/findings)
