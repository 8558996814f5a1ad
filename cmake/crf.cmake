# Build helpers: folder libraries, one test program per test file, benchmarks and fuzzers.

# Every program links all the engine libraries, whole (see crf_link_engine).
set(CRF_ALL_LIBS platform platform_sdl platform_gl platform_fluidsynth core scene render render_soft
    audio_net game d3d crf_tools)

function(crf_library name)
  cmake_parse_arguments(L "" "" "DIRS;DEPS" ${ARGN})
  set(srcs "")
  foreach(d ${L_DIRS})
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(srcs)
    add_library(${name} STATIC ${srcs})
  else()
    # An empty folder still gives a library so that links can name it.
    file(WRITE ${CMAKE_BINARY_DIR}/empty_${name}.cpp "// empty library ${name}\n")
    add_library(${name} STATIC ${CMAKE_BINARY_DIR}/empty_${name}.cpp)
  endif()
  if(L_DEPS)
    target_link_libraries(${name} PUBLIC ${L_DEPS})
  endif()
endfunction()

# The engine as one link line. Every library is linked whole: classes register themselves by
# name from static records, and a static link would drop the record of any class that nothing
# refers to, so FindTypeByName could not find it. Whole archives also make the order moot.
function(crf_link_engine target)
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive ${CRF_ALL_LIBS} -Wl,--no-whole-archive
                        pthread)
endfunction()

# Test programs that read the demo data set: they wait for the test "demo_data_make" (tools/),
# which makes the set into <build>/data, and find it there.
set(CRF_DEMO_DATA_TESTS tools_demo_worlds_test tools_demo_render_test tools_demo_mapper_test
    tools_demo_rides_test d3d_renderer_compare_test game_screens_race_screen_test
    game_screens_race_pictures_test game_race_world_loading_test
    game_shell_program_run_test game_shell_program_xvfb_test
    game_shell_program_exit_test)

# tests/<folder>/<name>_test.cpp becomes the program <folder>_<name>_test.
function(crf_tests)
  include(GoogleTest)
  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/*_test.cpp)
  file(GLOB_RECURSE support CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  if(support)
    add_library(test_support STATIC ${support})
    target_link_libraries(test_support PUBLIC GTest::gtest)
  endif()
  foreach(t ${tests})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR}/tests ${t})
    get_filename_component(dir ${rel} DIRECTORY)
    get_filename_component(base ${rel} NAME_WE)
    string(REPLACE "/" "_" dir "${dir}")
    set(exe ${dir}_${base})
    add_executable(${exe} ${t})
    crf_link_engine(${exe})
    if(support)
      target_link_libraries(${exe} PRIVATE test_support)
    endif()
    target_link_libraries(${exe} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    target_compile_definitions(${exe} PRIVATE CRF_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
    set(data_fixture "")
    if(exe IN_LIST CRF_DEMO_DATA_TESTS)
      target_compile_definitions(${exe} PRIVATE CRF_DEMO_DATA_DIR="${CMAKE_BINARY_DIR}/data")
      set(data_fixture FIXTURES_REQUIRED demo_data)
    endif()
    gtest_discover_tests(${exe} WORKING_DIRECTORY ${CMAKE_BINARY_DIR} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "CRF_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${data_fixture})
  endforeach()
endfunction()

# bench/<name>_bench.cpp becomes the program bench_<name>.
function(crf_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/bench/*_bench.cpp)
  foreach(b ${benches})
    get_filename_component(base ${b} NAME_WE)
    add_executable(bench_${base} ${b})
    crf_link_engine(bench_${base})
    target_link_libraries(bench_${base} PRIVATE benchmark::benchmark benchmark::benchmark_main)
  endforeach()
endfunction()

# fuzz/<name>_fuzz.cpp becomes the libFuzzer program fuzz_<name>; fuzz/<name>_seeds.cpp,
# when present, is a plain program that writes the seed corpus into the folder it is given.
function(crf_fuzzers)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
  foreach(f ${fuzzers})
    get_filename_component(base ${f} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${base})
    add_executable(fuzz_${name} ${f})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    crf_link_engine(fuzz_${name})
    set(seeds ${CMAKE_SOURCE_DIR}/fuzz/${name}_seeds.cpp)
    if(EXISTS ${seeds})
      add_executable(seeds_${name} ${seeds})
      crf_link_engine(seeds_${name})
    endif()
  endforeach()
endfunction()
