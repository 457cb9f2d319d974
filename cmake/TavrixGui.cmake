# Installing a desktop program where a Linux desktop looks for it.
#
# tavrix_install_gui_program(target
#   NAME "Tavrix III SDK" COMMENT "..." [GENERIC_NAME "..."] [CATEGORIES "Office;"]
#   [ARGUMENT %f] [MIME_TYPES "..."] [NO_DISPLAY]
#   [ICONS <folder holding icon-<size>.png>]
#   [HELP <folder> HELP_NAME TavrixSDK]
#   [DATA <files or folders>...])
# installs, in the component "gui":
#   bin/<target>
#   share/applications/<target>.desktop
#   share/icons/hicolor/<size>x<size>/apps/<target>.png for every icon-<size>.png
#   share/tavrix/help/<HELP_NAME>/ (the help pages the help launcher looks up; also copied to
#     the build's share folder, target tavrix_help_<HELP_NAME>)
#   share/tavrix/<target>/ (data files)
function(tavrix_install_gui_program target)
  cmake_parse_arguments(P "NO_DISPLAY" "NAME;COMMENT;GENERIC_NAME;CATEGORIES;ARGUMENT;MIME_TYPES;ICONS;HELP;HELP_NAME" "DATA" ${ARGN})
  if(NOT P_NAME OR NOT P_COMMENT)
    message(FATAL_ERROR "tavrix_install_gui_program(${target}): NAME and COMMENT are required")
  endif()
  if(NOT P_CATEGORIES)
    set(P_CATEGORIES "Office;")
  endif()
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT gui)

  set(_exec "${target}")
  if(P_ARGUMENT)
    string(APPEND _exec " ${P_ARGUMENT}")
  endif()
  set(_desktop "[Desktop Entry]\nType=Application\nVersion=1.0\nName=${P_NAME}\n")
  if(P_GENERIC_NAME)
    string(APPEND _desktop "GenericName=${P_GENERIC_NAME}\n")
  endif()
  string(APPEND _desktop "Comment=${P_COMMENT}\nExec=${_exec}\nTryExec=${target}\nTerminal=false\nCategories=${P_CATEGORIES}\n")
  if(P_ICONS)
    string(APPEND _desktop "Icon=${target}\n")
  endif()
  if(P_MIME_TYPES)
    string(APPEND _desktop "MimeType=${P_MIME_TYPES}\n")
  endif()
  if(P_NO_DISPLAY)
    string(APPEND _desktop "NoDisplay=true\n")
  endif()
  set(_file "${CMAKE_CURRENT_BINARY_DIR}/${target}.desktop")
  file(GENERATE OUTPUT "${_file}" CONTENT "${_desktop}")
  install(FILES "${_file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT gui)

  if(P_ICONS)
    file(GLOB _icons "${P_ICONS}/icon-*.png")
    foreach(_icon IN LISTS _icons)
      get_filename_component(_stem "${_icon}" NAME_WE)
      string(REPLACE "icon-" "" _size "${_stem}")
      install(FILES "${_icon}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
              RENAME ${target}.png COMPONENT gui)
    endforeach()
  endif()

  if(P_HELP)
    if(NOT P_HELP_NAME)
      message(FATAL_ERROR "tavrix_install_gui_program(${target}): HELP needs HELP_NAME")
    endif()
    install(DIRECTORY "${P_HELP}/" DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrix/help/${P_HELP_NAME} COMPONENT gui)
    # The same pages beside the build's programs (bin/../share), where the help launcher looks.
    # Programs sharing one help file share one copy.
    set(_copy tavrix_help_${P_HELP_NAME})
    if(NOT TARGET ${_copy})
      set(_dest "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/../share/tavrix/help/${P_HELP_NAME}")
      file(GLOB_RECURSE _pages CONFIGURE_DEPENDS "${P_HELP}/*")
      add_custom_command(OUTPUT "${_dest}.stamp"
        COMMAND ${CMAKE_COMMAND} -E rm -rf "${_dest}"
        COMMAND ${CMAKE_COMMAND} -E copy_directory "${P_HELP}" "${_dest}"
        COMMAND ${CMAKE_COMMAND} -E touch "${_dest}.stamp"
        DEPENDS ${_pages}
        COMMENT "Help pages ${P_HELP_NAME}")
      add_custom_target(${_copy} DEPENDS "${_dest}.stamp")
    endif()
    add_dependencies(${target} ${_copy})
  endif()

  foreach(_data IN LISTS P_DATA)
    if(IS_DIRECTORY "${_data}")
      install(DIRECTORY "${_data}" DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrix/${target} COMPONENT gui)
    else()
      install(FILES "${_data}" DESTINATION ${CMAKE_INSTALL_DATADIR}/tavrix/${target} COMPONENT gui)
    endif()
  endforeach()
endfunction()

# tavrix_add_text_lists(target PREFIX /tavrix/designer FILES text/main.txt ...): the program's
# text lists as Qt resources (":<PREFIX>/<file as given>", Windows-1252 "<index>=<text>").
# A program's tests call BrokenTextLists() (gui/TextLists.h): a broken list fails them.
function(tavrix_add_text_lists target)
  cmake_parse_arguments(L "" "PREFIX" "FILES" ${ARGN})
  qt_add_resources(${target} "${target}_text_lists" PREFIX "${L_PREFIX}" FILES ${L_FILES})
endfunction()
