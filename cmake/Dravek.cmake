# dravek_subsystem(<name> [DIR <folder>] [ONLY <regex>] [EXCLUDE <regex>] [DEPS <targets>...]
#                  [PRIVATE_DEPS <targets>...])
# Builds src/<folder>/*.cpp into the static library dravek_<name>. DEPS are part of its
# interface (their headers reach its users); PRIVATE_DEPS only its own files use.
function(dravek_subsystem name)
  cmake_parse_arguments(S "" "DIR;EXCLUDE;ONLY" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT S_DIR)
    set(S_DIR ${name})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${S_DIR}/*.cpp)
  if(S_ONLY)
    list(FILTER srcs INCLUDE REGEX "${S_ONLY}")
  endif()
  if(S_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${S_EXCLUDE}")
  endif()
  if(NOT srcs)
    # A subsystem that has no code yet still gets a target so that links stay uniform.
    set(srcs ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(dravek_${name} STATIC ${srcs})
  target_include_directories(dravek_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(dravek_${name} PUBLIC ${S_DEPS} PRIVATE ${S_PRIVATE_DEPS})
endfunction()

# dravek_test(<subsystem> [DEPS <targets>...] [LOCK <resource>]): tests/<subsystem>/*.cpp into one gtest
# binary labelled with the subsystem's name.
function(dravek_test sub)
  cmake_parse_arguments(T "" "LOCK" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${sub}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${sub} ${srcs})
  add_dependencies(dravek_tests test_${sub})
  if(DRAVEK_SANITIZE)
    # The sanitized tree spends its time compiling test bodies, not running them: the
    # code under test keeps its optimisation, the tests themselves build at -O0.
    target_compile_options(test_${sub} PRIVATE -O0)
  endif()
  target_link_libraries(test_${sub} PRIVATE ${T_DEPS} dravek_testkit GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${sub} PRIVATE
    DRAVEK_SOURCE_DIR="${PROJECT_SOURCE_DIR}" DRAVEK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(lock "")
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(test_${sub}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${sub} ENVIRONMENT "SDL_AUDIODRIVER=dummy" ${lock})
endfunction()
