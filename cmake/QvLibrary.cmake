# qv_add_library(<folder>): one library target per source folder, named qv_<folder>, alias qv::<folder>.
# Sources are every .cpp/.c below the folder (so adding a file needs no edit here); a folder without
# sources yet becomes an INTERFACE library so that folders above it can already link to it.
# Headers are included as "folder/Name.h" from the project root. Files that belong to an executable
# of the folder rather than to its library are named after EXCLUDE (paths relative to the folder).
function(qv_add_library folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(target qv_${folder})
  if(sources)
    add_library(${target} STATIC ${sources} ${headers})
    # Built in batches of files, one translation unit each: the headers most files include (the Standard
    # Library, nlohmann/json, Qt, FFmpeg) are read and their templates compiled once a batch rather than
    # once a file. A file's helpers in its unnamed namespace share the batch with the other files', so
    # two files of one library must not define one name there. GCC warns, wrongly for a batch, that a
    # type of the library's own uses another file's unnamed namespace.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} PUBLIC QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(scope PUBLIC)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(${target} INTERFACE QV_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    set(scope INTERFACE)
  endif()
  add_library(qv::${folder} ALIAS ${target})
  set(QV_LIB_SCOPE ${scope} PARENT_SCOPE)
endfunction()

# qv_add_tests(<folder>): the GoogleTest executables of tests/<folder>. Files are named by label:
# unit_*.cpp (no desktop), desktop_*.cpp (needs the private desktop of scripts/with-desktop),
# gl_*.cpp (EGL on Mesa), media_*.cpp (FFmpeg fixtures), ui_*.cpp (Qt). Each label becomes one
# executable test_<folder>_<label> linked against qv_<folder> and registered with that ctest label.
# Extra libraries for every executable of the folder: qv_add_tests(<folder> LIBS a b).
function(qv_add_tests folder)
  # GUI / WIDGETS: the labels whose programs make a QGuiApplication / QApplication (tests/support/
  # QtTestApplication.h); the others make a QCoreApplication.
  cmake_parse_arguments(ARG "" "" "LIBS;GUI;WIDGETS" ${ARGN})
  foreach(label unit desktop gl media ui)
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${label}_*.cpp)
    if(NOT sources)
      continue()
    endif()
    set(exe test_${folder}_${label})
    add_executable(${exe} ${sources})
    target_link_libraries(${exe} PRIVATE qv::${folder} qv_testsupport ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    # Desktop and UI tests each get a desktop of their own from the pool of scripts/with-desktop (a ctest
    # resource; scripts/on-desktop moves the test onto the one it was given), so they run side by side
    # and beside the other labels. With a pool of one they take turns. The desktop label records, plays
    # and times sound and pictures in real time: two of those at once on a busy machine starve each
    # other's capture, so they also take turns among themselves (the UI tests run beside them), and each
    # counts as two of ctest's jobs (a capture thread and an encoder).
    set(desktop "")
    if(label STREQUAL "desktop" OR label STREQUAL "ui")
      set(desktop RESOURCE_GROUPS desktops:1)
      set_property(TARGET ${exe} PROPERTY CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/on-desktop)
    endif()
    if(label STREQUAL "desktop")
      list(APPEND desktop RESOURCE_LOCK realtime PROCESSORS 2)
    endif()
    # ctest starts the costliest tests first, and a fresh build has measured none: the real-time tests,
    # which take turns, start before the rest so that the others fill the time around them instead of
    # waiting for a long tail of them; the UI tests, each some seconds, come next.
    set(cost 0)
    if(label STREQUAL "desktop")
      set(cost 1000)
    elseif(label STREQUAL "ui")
      set(cost 200)
    elseif(label STREQUAL "media" OR label STREQUAL "gl")
      set(cost 20)
    endif()
    # LeakSanitizer's stop-the-world crashes over Mesa's llvmpipe threads at exit: no leak check for the
    # GL tests in a sanitizer build.
    set(sanitizer_environment "")
    if(QV_SANITIZE AND label STREQUAL "gl")
      set(sanitizer_environment ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=set:detect_leaks=0:abort_on_error=1")
    endif()
    gtest_discover_tests(${exe}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_PREFIX "${folder}.${label}."
      PROPERTIES LABELS ${label} TIMEOUT 300 COST ${cost} ${desktop} ${sanitizer_environment}
                 ENVIRONMENT "QV_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
    # gtest discovery splits property values at ";", so the build folder travels as a definition (and
    # through the test presets' environment).
    target_compile_definitions(${exe} PRIVATE QV_BUILD_DIR="${PROJECT_BINARY_DIR}" QV_TEST_PROGRAM="${exe}")
    # The test bodies run little (the work is in the libraries, built as the preset says) and compile more
    # slowly when optimised, so they are built at -O0 in every preset.
    target_compile_options(${exe} PRIVATE -O0)
    # Each test file includes much the same headers (GoogleTest, the Standard Library, Qt, FFmpeg): built
    # as one translation unit per program, they are read once (less than half the compile time). A file's
    # own helpers live in an unnamed namespace, so two files of one program must not define one name
    # there twice; what several files need goes to tests/support.
    set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    # A fixture in an unnamed namespace is fine in its own file, but with the program's other files GCC
    # warns that the tests derived from it (named in the enclosing namespace) use a type of another
    # file's unnamed namespace.
    target_compile_options(${exe} PRIVATE -Wno-subobject-linkage)
    if(label IN_LIST ARG_WIDGETS)
      target_compile_definitions(${exe} PRIVATE QV_TEST_WIDGETS)
    elseif(label IN_LIST ARG_GUI)
      target_compile_definitions(${exe} PRIVATE QV_TEST_GUI)
    endif()
  endforeach()
endfunction()

# qv_qml_cache(<target>): how a QML module's files are compiled into the program. qmlcachegen (Qt 6.4)
# writes C++ for the bindings and functions it can type; that C++ shadows its own parameters, so -Wshadow
# stays on for our sources and is switched off for those generated files only (a file with options of its
# own is left out of the unity batches). With QV_QML_BYTECODE_ONLY it writes the byte code alone, which
# the QML engine runs as it runs whatever could not be typed: every file is still parsed and checked at
# build time, and the generated files go into the batches: a sixth less CPU for a clean CI build.
function(qv_qml_cache target)
  if(QV_QML_BYTECODE_ONLY)
    set_property(TARGET ${target} APPEND PROPERTY QT_QMLCACHEGEN_ARGUMENTS --only-bytecode)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source ${sources})
    if(source MATCHES "/\\.rcc/qmlcache/")
      set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -Wno-shadow)
    endif()
  endforeach()
endfunction()
