# Build conventions shared by every target of the project.

# The JDK 17 is the one the bundle ships; other JDKs on the machine must not be picked up.
if(NOT DEFINED ENV{JAVA_HOME})
    file(GLOB _tessel_jdk17 LIST_DIRECTORIES true /usr/lib/jvm/java-17-openjdk-*)
    list(FILTER _tessel_jdk17 EXCLUDE REGEX "\\.jinfo$")
    if(_tessel_jdk17)
        list(GET _tessel_jdk17 0 _tessel_jdk17)
        set(ENV{JAVA_HOME} "${_tessel_jdk17}")
    endif()
endif()
find_package(Java 17 REQUIRED COMPONENTS Runtime Development)
find_package(JNI REQUIRED)
include(UseJava)

if(TESSEL_SANITIZE)
    add_compile_options(-fsanitize=${TESSEL_SANITIZE} -fno-omit-frame-pointer
                        -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${TESSEL_SANITIZE})
    # The standard library's own checks too: reading an empty optional or past a container's end
    # stops the test instead of reading whatever is there.
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
endif()

# Fuzzing: every target is instrumented for coverage; only the fuzz targets link libFuzzer.
if(TESSEL_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link)
    add_custom_target(fuzz)
endif()

# Our own code builds warning-free; the lint build also proves every guarded access holds its lock.
function(tessel_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    if(TESSEL_LINT)
        target_compile_options(${target} PRIVATE -Wthread-safety)
    endif()
endfunction()

# A deliverable library: only nb_* and Java_* symbols leave it.
function(tessel_deliverable target)
    tessel_warnings(${target})
    target_link_options(${target} PRIVATE
        "-Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/exports.map" "-Wl,--no-undefined")
endfunction()

# A platform stand-in: a shared library like the framework it replaces, so that the deliverable,
# the tests and the test JNI library see one process-wide state.
function(tessel_platform target)
    add_library(${target} SHARED ${ARGN})
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET default
                                               VISIBILITY_INLINES_HIDDEN OFF)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    tessel_warnings(${target})
endfunction()

# A GoogleTest executable registered with ctest.
function(tessel_test name)
    cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main
                                          GTest::gmock Threads::Threads)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    tessel_warnings(${name})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()

# A libFuzzer target, built only with TESSEL_FUZZ (the fuzz preset) and not run by ctest; INPUTS
# names its seed and reproducer folders (or files). In the address-sanitizer build the same
# harness replays them as a test, so that a fault an input once found stays found, with the
# largest allocation the reader's budget allows (MALLOC_LIMIT_MB, 256 unless given), as the
# README's fuzzing commands set it.
function(tessel_fuzz name)
    cmake_parse_arguments(F "" "MALLOC_LIMIT_MB" "SOURCES;LIBS;INPUTS" ${ARGN})
    if(NOT F_MALLOC_LIMIT_MB)
        set(F_MALLOC_LIMIT_MB 256)
    endif()
    if(TESSEL_FUZZ)
        add_executable(${name} ${F_SOURCES})
        target_link_libraries(${name} PRIVATE ${F_LIBS})
        target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
        target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
        tessel_warnings(${name})
        add_dependencies(fuzz ${name})
        return()
    endif()
    if(NOT TESSEL_SANITIZE MATCHES "address" OR NOT F_INPUTS)
        return()
    endif()
    add_executable(${name}_replay ${F_SOURCES})
    target_link_libraries(${name}_replay PRIVATE ${F_LIBS} fuzz_replay)
    target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    # A harness's leak suppressions reach the sanitizer's runtime only when exported.
    set_target_properties(${name}_replay PROPERTIES CXX_VISIBILITY_PRESET default)
    target_link_options(${name}_replay PRIVATE
        -Wl,--export-dynamic-symbol=__lsan_default_suppressions)
    tessel_warnings(${name}_replay)
    list(TRANSFORM F_INPUTS PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/")
    add_test(NAME ${name}_replay COMMAND ${name}_replay ${F_INPUTS})
    set_tests_properties(${name}_replay PROPERTIES TIMEOUT 300 ENVIRONMENT_MODIFICATION
        "ASAN_OPTIONS=string_append::max_allocation_size_mb=${F_MALLOC_LIMIT_MB}")
endfunction()
