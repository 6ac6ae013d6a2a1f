# Two precompiled headers, each built once and reused (a copy per target cost ~130 MB and half a
# minute each): a lean one (standard library, Qt Core, QCoro) for the libraries without widgets and
# a full one (plus Qt Gui and Widgets) for the presentation libraries. Each target links the fewest
# Qt modules its users share: a Qt define the user lacks voids the header for it.
function(tallyra_pch_targets)
  add_library(tallyra_pch_core STATIC "${PROJECT_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(tallyra_pch_core PUBLIC Qt6::Core QCoro6::Core)
  target_precompile_headers(tallyra_pch_core PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch_core.h")
  add_library(tallyra_pch STATIC "${PROJECT_SOURCE_DIR}/cmake/pch.cpp")
  target_link_libraries(tallyra_pch PUBLIC Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network QCoro6::Core QCoro6::Network)
  target_precompile_headers(tallyra_pch PRIVATE "${PROJECT_SOURCE_DIR}/cmake/pch.h")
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
  set_target_properties(tallyra_${name} PROPERTIES TALLYRA_UI "${ARG_UI}")
  if(ARG_UI)
    target_precompile_headers(tallyra_${name} REUSE_FROM tallyra_pch)
  elseif(NOT ARG_NO_PCH)
    target_precompile_headers(tallyra_${name} REUSE_FROM tallyra_pch_core)
  endif()
endfunction()

# One test executable per area: every .cpp in tests/<area>/.
function(tallyra_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE tallyra_test_support ${ARG_DEPS})
  target_precompile_headers(test_${name} REUSE_FROM tallyra_test_support)
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TALLYRA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
