# pelorin_include_root(<target> [AS <path>])
#
# A folder's headers are included as "<folder>/<name>.h" through an include root of its own:
# a folder of the build tree that holds a link to this one folder and nothing else. A target
# sees the headers of what it links and of nothing more, so an include across the line drawn by
# the CMakeLists.txt files fails to build (the include of the source's own folder finds nothing,
# as every include names its folder). AS gives the path by which a folder deeper in the tree is
# included ("tools/keyer-sim"); by default it is the folder's name.
function(pelorin_include_root target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "AS" "")
  if(arg_AS)
    set(path ${arg_AS})
  else()
    cmake_path(GET CMAKE_CURRENT_SOURCE_DIR FILENAME path)
  endif()
  string(REPLACE "/" "-" name ${path})
  # A library of headers alone hands its root on to what links it and has no sources of its own.
  get_target_property(type ${target} TYPE)
  if(type STREQUAL INTERFACE_LIBRARY)
    set(scope INTERFACE)
  else()
    set(scope PUBLIC)
  endif()
  set(root ${PROJECT_BINARY_DIR}/include-roots/${name})
  cmake_path(GET path PARENT_PATH parent)
  file(MAKE_DIRECTORY ${root}/${parent})
  # Made afresh at each configure, so that a build tree reused for another checkout follows it.
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${path} SYMBOLIC RESULT failed)
  if(failed)
    # A host that refuses links (Windows without the right to make them) builds unfenced.
    message(WARNING "No link for the include root of ${path} (${failed}): the includes of "
                    "${target} are not checked against the graph on this host.")
    target_include_directories(${target} ${scope} ${PROJECT_SOURCE_DIR})
    return()
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()
