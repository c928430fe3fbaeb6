# The stand-in's icons (the program's own, stop and question), drawn by tools/genicons.py.
set(icon_out ${CMAKE_BINARY_DIR}/generated/icons.cpp)
add_custom_command(
  OUTPUT ${icon_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/genicons.py ${icon_out}
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/genicons.py
  COMMENT "Generating the icons"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY TVSE_GENERATED_SOURCES ${icon_out})
