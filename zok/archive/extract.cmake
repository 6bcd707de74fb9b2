# Extraction, test and help: added to zok_lib by zok/CMakeLists.txt.
target_sources(zok_lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/extract.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../help.cpp)
target_link_libraries(zok_lib PUBLIC zok_load_image)

# The help text goes behind the executable after every link.
function(zd_attach_help)
  if(TARGET zok)
    set(help_text ${PROJECT_SOURCE_DIR}/zok/helptext/help.txt)
    set(help_text_en ${PROJECT_SOURCE_DIR}/zok/helptext/help_en.txt)
    add_custom_command(TARGET zok POST_BUILD
      COMMAND help_pack ${help_text} $<TARGET_FILE:zok> en ${help_text_en}
      VERBATIM)
    add_dependencies(zok help_pack)
    set_property(TARGET zok APPEND PROPERTY LINK_DEPENDS ${help_text} ${help_text_en})
  endif()
endfunction()
cmake_language(DEFER CALL zd_attach_help)

function(zd_install_zok)
  if(TARGET zok)
    install(TARGETS zok RUNTIME DESTINATION bin)
    install(FILES ${PROJECT_SOURCE_DIR}/zok/zok.1 DESTINATION share/man/man1)
  endif()
endfunction()
cmake_language(DEFER CALL zd_install_zok)
