# Two precompiled headers, each built once and reused (a copy per target cost ~130 MB and half a
# minute each): a lean one (standard library, Qt Core, QCoro) for the libraries without widgets and
# a full one (plus Qt Gui and Widgets) for the presentation libraries. Each target links the fewest
# Qt modules its users share: a Qt define the user lacks voids the header for it.
function(tallyra_pch_targets)
  add_library(tallyra_pch_core STATIC "${PROJECT_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(tallyra_pch_core PUBLIC Qt6::Core QCoro6::Core)
  target_precompile_headers(tallyra_pch_core PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch_core.h")
  tallyra_refuse_widgets(tallyra_pch_core)
  add_library(tallyra_pch STATIC "${PROJECT_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(tallyra_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core)
  target_precompile_headers(tallyra_pch PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch.h")
endfunction()

# Qt's headers include each other below Qt's own include folder, which every target linking Qt
# Core gets, so a library without widgets could still reach <QtWidgets/...> or
# <QtPrintSupport/...> through it. For such a library a folder searched first holds, in place of
# each widget module's global header (which all of that module's headers include), one that stops
# the compiler.
function(tallyra_refuse_widgets target)
  get_property(guard GLOBAL PROPERTY TALLYRA_WIDGET_GUARD)
  if(NOT guard)
    set(guard "${PROJECT_BINARY_DIR}/widget_guard")
    tallyra_widget_modules(modules)
    foreach(module IN LISTS modules)
      get_filename_component(name "${module}" NAME)
      file(GLOB globals RELATIVE "${module}" "${module}/qt*global.h")
      foreach(global IN LISTS globals)
        file(CONFIGURE OUTPUT "${guard}/${name}/${global}"
             CONTENT "#error \"${name} in a library without widgets: widgets belong to the UI libraries\"\n")
      endforeach()
    endforeach()
    set_property(GLOBAL PROPERTY TALLYRA_WIDGET_GUARD "${guard}")
  endif()
  target_include_directories(${target} BEFORE PRIVATE "${guard}")
endfunction()

# The include folders of the Qt modules with widgets: Qt Widgets, the widgets of Qt Pdf, Qt Svg and
# the others, and Qt Print Support, which is built on Qt Widgets.
function(tallyra_widget_modules out)
  get_target_property(dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  list(FILTER dirs INCLUDE REGEX "/QtWidgets$")
  list(GET dirs 0 widgetDir)
  get_filename_component(qtDir "${widgetDir}" DIRECTORY)
  file(GLOB modules "${qtDir}/Qt*Widgets" "${qtDir}/QtPrintSupport")
  set(${out} "${modules}" PARENT_SCOPE)
endfunction()

# One static library per area: every .cpp below src/<area>/ belongs to it. UI marks a library with
# widgets (it reuses the full precompiled header); NO_PCH one too small to share it.
function(tallyra_area name)
  cmake_parse_arguments(ARG "UI;NO_PCH" "EXCLUDE;DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${ARG_DIR}/*.cpp" "${ARG_DIR}/*.h")
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  add_library(tallyra_${name} STATIC ${sources})
  target_include_directories(tallyra_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(tallyra_${name} PUBLIC ${ARG_DEPS})
  set_target_properties(tallyra_${name} PROPERTIES TALLYRA_UI "${ARG_UI}" TALLYRA_DIR "${ARG_DIR}")
  if(NOT ARG_UI)
    tallyra_refuse_widgets(tallyra_${name})
  endif()
  if(ARG_UI)
    target_precompile_headers(tallyra_${name} REUSE_FROM tallyra_pch)
  elseif(NOT ARG_NO_PCH)
    target_precompile_headers(tallyra_${name} REUSE_FROM tallyra_pch_core)
  endif()
endfunction()

# One test executable per area: every .cpp in tests/<area>/.
# SEPARATE lists the files that compile on their own: their file-local helpers share names with
# another file's.
function(tallyra_test name)
  cmake_parse_arguments(ARG "" "" "DEPS;SEPARATE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${sources})
  foreach(file IN LISTS ARG_SEPARATE)
    set_source_files_properties("${CMAKE_CURRENT_SOURCE_DIR}/${file}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  target_link_libraries(test_${name} PRIVATE tallyra_test_support ${ARG_DEPS})
  target_precompile_headers(test_${name} REUSE_FROM tallyra_test_support)
  # Test files compile in batches: most of a test file's cost is the same template instantiations
  # (GoogleTest, QCoro, the typed tables), which a batch pays once. A helper of one file's anonymous
  # namespace must not clash with another file's; shared helpers belong in tests/support.
  set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 6)
  target_compile_options(test_${name} PRIVATE -Wno-subobject-linkage)
  # One value per property: PRE_TEST discovery writes each item of a list as an argument of its
  # own, so set_tests_properties would keep only a list's first item.
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# Registers the tests of test_<name> a second time, run in the studio's time zone (Buenos Aires,
# UTC−3) whatever the machine's: dates are the studio's calendar days. Each test is named with
# the suffix "_ba". The zone is also handed to the test program, which fails every test when
# its process runs in another one (the variable lost on the way).
function(tallyra_test_in_studio_zone name)
  set(zone America/Argentina/Buenos_Aires)
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    TEST_SUFFIX _ba
    EXTRA_ARGS --tallyra-expect-zone=${zone}
    PROPERTIES TIMEOUT 120
      ENVIRONMENT "TZ=${zone}"
      ENVIRONMENT_MODIFICATION "QT_QPA_PLATFORM=set:offscreen")
endfunction()
