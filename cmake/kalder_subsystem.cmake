# The pieces every build of KALDER's libraries shares: the program's own and
# the fuzz targets' (fuzz/CMakeLists.txt).

# Warnings as errors on our own targets only.
add_library(kalder_options INTERFACE)
target_compile_options(kalder_options INTERFACE -Wall -Wextra -Werror)

find_package(LAPACK REQUIRED)
find_package(Boost 1.74 REQUIRED)

# kalder_subsystem(dir DEPS ...): the static library kalder_<dir> from every
# .cpp file of the folder, linked to the libraries it depends on (only folders
# below it; scripts/check_layers.sh checks the includes). Every target names
# its headers from the top of the tree ("matrix/matriz.h").
function(kalder_subsystem dir)
  cmake_parse_arguments(S "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${KALDER_ROOT}/${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*/main\\.cpp$")
  if(sources)
    add_library(kalder_${dir} STATIC ${sources})
    target_include_directories(kalder_${dir} PUBLIC ${KALDER_ROOT})
    target_link_libraries(kalder_${dir} PUBLIC kalder_options ${S_DEPS} PRIVATE ${S_PRIVATE_DEPS})
  else()
    add_library(kalder_${dir} INTERFACE)
    target_include_directories(kalder_${dir} INTERFACE ${KALDER_ROOT})
    target_link_libraries(kalder_${dir} INTERFACE kalder_options ${S_DEPS})
  endif()
endfunction()

