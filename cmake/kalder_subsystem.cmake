# The pieces every build of KALDER's libraries shares: the program's own and
# the fuzz targets' (fuzz/CMakeLists.txt).

# Warnings as errors on our own targets only.
add_library(kalder_options INTERFACE)
target_compile_options(kalder_options INTERFACE -Wall -Wextra -Werror)

# LAPACK and BLAS: the pthread build of OpenBLAS, named by its own folder
# rather than through the update-alternatives links (liblapack.so,
# libopenblas.so), which a machine may point at another build. The replicate
# loops (matrix/parallel.h) call LAPACK from several threads at once; the
# serial build of OpenBLAS hands every caller the same work buffers without a
# lock, while the threaded build takes them from its buffer pool under one.
# Its own thread count is set to one at start-up (matrix/decompositions.cpp),
# so each call runs on its caller's thread and gives the same result on any.
# The library holds LAPACK as well as BLAS; the build's run path finds it
# before the alternatives' choice.
find_library(KALDER_OPENBLAS NAMES openblas REQUIRED NO_DEFAULT_PATH
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/openblas-pthread /usr/lib/openblas-pthread)
if(NOT TARGET kalder_lapack)
  add_library(kalder_lapack SHARED IMPORTED)
  set_target_properties(kalder_lapack PROPERTIES IMPORTED_LOCATION ${KALDER_OPENBLAS})
endif()
# For the report's references (report/linear_algebra.cmake).
set(LAPACK_LIBRARIES ${KALDER_OPENBLAS})
set(BLAS_LIBRARIES "")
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

