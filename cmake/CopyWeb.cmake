# cmake -DSRC=... -DDST=... [-DEXTRA=...] -P CopyWeb.cmake: copies the web pages
# when there are any, then the pages' built and installed assets from EXTRA.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
if(EXTRA AND EXISTS "${EXTRA}")
  file(COPY "${EXTRA}/" DESTINATION "${DST}")
endif()
