# The libraries of the tree. Each folder builds one static library (codes/
# builds one per named module), and each links only the libraries below it.
# Static libraries resolve nothing when they are made, so a reference that
# points upward would still link in the program; the link check of each
# library links all of its objects with only what it names, and fails there.

# A static library from the listed sources, with its link check.
function(velinde_library name)
  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(NOT MSVC)
    add_executable(${name}_linkcheck ${PROJECT_SOURCE_DIR}/cmake/linkcheck.cpp)
    target_link_libraries(${name}_linkcheck PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${name}>")
    set_target_properties(${name}_linkcheck PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linkcheck)
  endif()
endfunction()
