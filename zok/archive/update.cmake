# The modifying commands A, D, F, M, U, Y and archive fragments: added to
# zok_lib by zok/CMakeLists.txt.
target_sources(zok_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update_file.cpp
  ${CMAKE_CURRENT_LIST_DIR}/fragment.cpp)
