# cmake -DSRC=FILE -DDST=FILE -P copy_if_exists.cmake: copies SRC to DST when
# SRC exists (and differs).
if(EXISTS "${SRC}")
  get_filename_component(dir "${DST}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${SRC}" "${DST}")
endif()
