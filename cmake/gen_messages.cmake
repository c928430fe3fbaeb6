# The stub's message table and dialog templates: built from startup/messages.txt and
# startup/dialogs.txt by tvse-genmessages (raw DEFLATE via zlib) into generated/packed_messages.cpp,
# with the name of every message number in generated/message_ids.h.
find_package(ZLIB REQUIRED)
# It cannot link tvse_core, which is built from its output: it takes the code page 437 table alone.
add_executable(tvse-genmessages ${CMAKE_SOURCE_DIR}/tools/genmessages.cpp ${CMAKE_SOURCE_DIR}/tools/codepages.cpp
               ${CMAKE_SOURCE_DIR}/platform/dos/codepage.cpp)
target_include_directories(tvse-genmessages PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(tvse-genmessages PRIVATE ZLIB::ZLIB)

set(packed_messages ${CMAKE_BINARY_DIR}/generated/packed_messages.cpp)
set(message_ids ${CMAKE_BINARY_DIR}/generated/message_ids.h)
add_custom_command(
  OUTPUT ${packed_messages} ${message_ids}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated
  COMMAND tvse-genmessages ${CMAKE_SOURCE_DIR}/startup/messages.txt ${CMAKE_SOURCE_DIR}/startup/dialogs.txt
          ${packed_messages} ${message_ids}
  DEPENDS tvse-genmessages ${CMAKE_SOURCE_DIR}/startup/messages.txt ${CMAKE_SOURCE_DIR}/startup/dialogs.txt
  COMMENT "Packing the stub's message table and dialog templates"
  VERBATIM)
set_property(GLOBAL APPEND PROPERTY TVSE_GENERATED_SOURCES ${packed_messages})
