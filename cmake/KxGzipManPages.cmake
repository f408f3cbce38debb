# cmake -DDIR=<folder> -P KxGzipManPages.cmake: writes NAME.1.gz beside every NAME.1 of the folder,
# compressed as Debian wants manual pages (gzip -9n: best compression, no name or time stamp, so
# the same page always gives the same bytes).
file(GLOB pages ${DIR}/*.1)
foreach(page ${pages})
  execute_process(COMMAND gzip -9nc ${page} OUTPUT_FILE ${page}.gz RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip failed for ${page}")
  endif()
endforeach()
