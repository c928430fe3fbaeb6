# The stub's bitmap fonts: generated from the X11 75 dpi Helvetica-style bitmap fonts.
set(TVSE_FONT_DIR /usr/share/fonts/X11/75dpi CACHE PATH "Folder of the X11 75 dpi PCF fonts")
set(font_out ${CMAKE_BINARY_DIR}/generated/fonts.cpp)
add_custom_command(
  OUTPUT ${font_out}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/tools/genfont.py ${font_out}
          FontDialog=${TVSE_FONT_DIR}/helvR10.pcf.gz:1:11
          FontSmall=${TVSE_FONT_DIR}/helvR08.pcf.gz:0:8
  DEPENDS ${CMAKE_SOURCE_DIR}/tools/genfont.py
  COMMENT "Generating the bitmap fonts"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY TVSE_GENERATED_SOURCES ${font_out})
