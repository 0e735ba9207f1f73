# cmake -DSRC=... -DDST=... -P CopyWeb.cmake: copies the web pages when there are any.
if(EXISTS "${SRC}")
  file(COPY "${SRC}/" DESTINATION "${DST}")
endif()
