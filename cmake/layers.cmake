# The libraries of the tree, each at its layer. Each folder builds one static
# library (codes/ builds one per named module), and each may use only the
# libraries of lower layers:
#
#   1  support, platform, forms
#   2  xlsx, qjbl, moni, fakedesktop
#   3  xlsxCaoZuo, baiduOrz, sending
#   4  recognition, rows
#   5  watch, panel, team
#   6  code_ui_kjy, settings, app
#   7  code_ui_main
#
# and the program above them all. Two checks hold the layers. At configure
# time, a library that links, or includes a header of, a library of its own
# layer or above fails the configuration. At build time, the link check of each
# library links all of its objects with only what it names: static libraries
# resolve nothing when they are made, so a reference that points upward would
# still link in the program, and fails there instead.

set(VELINDE_LINKCHECK_MAIN ${CMAKE_CURRENT_LIST_DIR}/linkcheck.cpp)

# velinde_library(NAME LAYER N SOURCES...): a static library at layer N from
# the listed sources (headers listed or beside a listed source), with its link
# check.
function(velinde_library name)
  cmake_parse_arguments(L "" "LAYER" "" ${ARGN})
  if(NOT L_LAYER MATCHES "^[1-9]$")
    message(FATAL_ERROR "velinde_library(${name}): give its layer, LAYER 1 to 9")
  endif()
  add_library(${name} STATIC ${L_UNPARSED_ARGUMENTS})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  velinde_layer(${name} ${L_LAYER})
  if(NOT MSVC)
    add_executable(${name}_linkcheck ${VELINDE_LINKCHECK_MAIN})
    target_link_libraries(${name}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    set_target_properties(${name}_linkcheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck)
  endif()
endfunction()

# Puts a library of the tree that is made otherwise (the forms) at its layer.
function(velinde_layer name layer)
  set_property(TARGET ${name} PROPERTY VELINDE_LAYER ${layer})
  set_property(GLOBAL APPEND PROPERTY VELINDE_LIBRARIES ${name})
endfunction()

# The full paths of a library's listed files into `out`; none for the forms,
# which list none.
function(velinde_library_files library out)
  set(paths)
  get_target_property(type ${library} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(dir ${library} SOURCE_DIR)
    get_target_property(sources ${library} SOURCES)
    foreach(source IN LISTS sources)
      get_filename_component(path ${source} ABSOLUTE BASE_DIR ${dir})
      list(APPEND paths ${path})
    endforeach()
  endif()
  set(${out} ${paths} PARENT_SCOPE)
endfunction()

# The configure-time check, run once every folder has been read.
function(velinde_check_layers)
  get_property(libraries GLOBAL PROPERTY VELINDE_LIBRARIES)
  # Which library each file of the tree belongs to, by its path without the
  # extension: a header belongs to the library that lists it or its source.
  foreach(library IN LISTS libraries)
    velinde_library_files(${library} paths)
    foreach(path IN LISTS paths)
      file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
      string(REGEX REPLACE "\\.[^./]*$" "" stem ${path})
      set(owner_${stem} ${library})
    endforeach()
  endforeach()

  set(problems)
  foreach(library IN LISTS libraries)
    get_target_property(layer ${library} VELINDE_LAYER)
    get_target_property(links ${library} LINK_LIBRARIES)
    if(NOT links)
      set(links)
    endif()
    get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    list(TRANSFORM links REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1")
    list(REMOVE_DUPLICATES links)
    foreach(link IN LISTS links)
      if(TARGET ${link})
        get_target_property(below ${link} VELINDE_LAYER)
        if(below AND NOT below LESS layer)
          list(APPEND problems "${library} (layer ${layer}) links ${link} (layer ${below})")
        endif()
      endif()
    endforeach()

    velinde_library_files(${library} paths)
    foreach(path IN LISTS paths)
      if(NOT EXISTS ${path})
        continue() # made by the build
      endif()
      file(STRINGS ${path} includes REGEX "^#include \"(codes|platform)/[^\"]+\"|^#include \"ui_ui_[a-z]+\\.h\"")
      foreach(include IN LISTS includes)
        string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${include}")
        if(header MATCHES "^ui_ui_")
          set(owner velinde_forms)
        else()
          string(REGEX REPLACE "\\.[^./]*$" "" stem ${header})
          set(owner "${owner_${stem}}")
        endif()
        file(RELATIVE_PATH where ${PROJECT_SOURCE_DIR} ${path})
        set(left_out FALSE)
        get_property(parts_left_out GLOBAL PROPERTY VELINDE_LEFT_OUT)
        foreach(part IN LISTS parts_left_out)
          if(header MATCHES "^${part}")
            set(left_out TRUE) # a part this build leaves out, included only where it is built
          endif()
        endforeach()
        if(left_out)
          continue()
        elseif(NOT owner)
          list(APPEND problems "${where} includes ${header}, which no library lists")
        elseif(NOT owner STREQUAL library)
          get_target_property(below ${owner} VELINDE_LAYER)
          if(NOT below LESS layer)
            list(APPEND problems "${where} (${library}, layer ${layer}) includes ${header} (${owner}, layer ${below})")
          endif()
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(problems)
    list(JOIN problems "\n  " text)
    message(FATAL_ERROR "The libraries' layers do not hold:\n  ${text}")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL velinde_check_layers)
