# pelorin_fltk: FLTK 1.3 (X11) as one interface target, for every target that uses it (the
# keyboard window's library, the benchmarks' floor program): its headers as system headers,
# and its base library alone.
set(FLTK_SKIP_FLUID ON)
set(FLTK_SKIP_OPENGL ON)
set(FLTK_SKIP_FORMS ON)
set(FLTK_SKIP_IMAGES ON)
find_package(FLTK REQUIRED)
add_library(pelorin_fltk INTERFACE)
target_include_directories(pelorin_fltk SYSTEM INTERFACE ${FLTK_INCLUDE_DIR})
target_link_libraries(pelorin_fltk INTERFACE ${FLTK_BASE_LIBRARY})
