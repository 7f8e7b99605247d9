# Precompiled headers: the standard and third-party headers that most of our files include are
# parsed once per build instead of once per file. One set serves the libraries, the executable
# and the fuzzers; the tests add GoogleTest to it (tests/CMakeLists.txt).
#
#   quarnel_precompiled(<target>)              the library set
#   quarnel_precompiled(<target> FROM <pch>)   another set made by quarnel_pch_target
option(QUARNEL_PCH "Use precompiled headers (faster cold builds)" ON)

set(QUARNEL_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <expected> <filesystem> <functional> <map>
  <memory> <mutex> <optional> <string> <string_view> <thread> <utility> <vector>
  <nlohmann/json.hpp>)

# quarnel_pch_target(<name> HEADERS ... LIBS ...): an object library that only carries a PCH.
function(quarnel_pch_target name)
  cmake_parse_arguments(ARG "" "" "HEADERS;LIBS" ${ARGN})
  set(anchor "${CMAKE_BINARY_DIR}/generated/${name}.cpp")
  file(CONFIGURE OUTPUT "${anchor}" CONTENT "// Carries the precompiled header ${name}.\n")
  add_library(${name} OBJECT "${anchor}")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} quarnel_warnings)
  if(QUARNEL_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_HEADERS})
  endif()
endfunction()

function(quarnel_precompiled target)
  cmake_parse_arguments(ARG "" "FROM" "" ${ARGN})
  if(NOT ARG_FROM)
    set(ARG_FROM quarnel_pch)
  endif()
  if(QUARNEL_PCH)
    target_precompile_headers(${target} REUSE_FROM ${ARG_FROM})
  endif()
endfunction()

quarnel_pch_target(quarnel_pch HEADERS ${QUARNEL_PCH_HEADERS} LIBS nlohmann_json::nlohmann_json)
