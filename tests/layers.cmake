# Fails when a layer includes a header of a layer above it, or when one of
# the lower layers includes a toolkit: they are built and tested without Qt
# or SDL, through the interfaces in engine/.
#     cmake -DSOURCE_DIR=... -P tests/layers.cmake

cmake_minimum_required(VERSION 3.25)

# What each folder may include of the project's own headers.
set(allowed_engine engine)
set(allowed_display engine display)
set(allowed_player engine display player)
# Decoding and sound never see the window; the desktop's services see the
# show only through their own desktop/remote_show.h, never decoding; the
# window stands on all three. Nothing below them includes any.
set(allowed_decoding engine decoding)
set(allowed_sound engine sound)
set(allowed_desktop engine desktop)
set(allowed_window engine display decoding sound desktop window)
set(layers engine display player decoding sound desktop window)
# Only these and app/ talk to the window system, the sound library and the
# JPEG and PNG decoders.
set(toolkit_layers decoding sound desktop window)
set(toolkit_header "^(Q[A-Za-z0-9_]*|Qt[A-Za-z]+/.*|SDL2?/.*|SDL[A-Za-z_]*\\.h|jpeglib\\.h|png\\.h)$")

set(violations "")
foreach(layer IN LISTS layers)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    file(RELATIVE_PATH shown "${SOURCE_DIR}" "${source}")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]*)[>\"].*$" "\\1" header "${line}")
      if(header MATCHES "^([a-z_]+)/" AND CMAKE_MATCH_1 MATCHES "^(engine|display|player|decoding|sound|desktop|window|app)$")
        if(NOT CMAKE_MATCH_1 IN_LIST allowed_${layer})
          list(JOIN allowed_${layer} "/, " may)
          list(APPEND violations "${shown} includes ${header}, but ${layer}/ may include only ${may}/")
        endif()
      elseif(header MATCHES "${toolkit_header}" AND NOT layer IN_LIST toolkit_layers)
        list(APPEND violations "${shown} includes the toolkit header ${header}, but ${layer}/ takes its platform from engine/")
      endif()
    endforeach()
  endforeach()
endforeach()

if(violations)
  list(JOIN violations "\n  " shown)
  message(FATAL_ERROR "Includes against the layers:\n  ${shown}")
endif()
list(LENGTH layers count)
message(STATUS "The includes of ${count} layers point only downwards")
