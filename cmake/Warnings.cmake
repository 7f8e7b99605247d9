# Warnings for our own code. Third-party headers come in as SYSTEM includes and stay quiet.
# Warnings are on in every build; they are errors only where we control the compiler (the dev and
# fuzz presets, and so scripts/test and CI): a packager's newer or older compiler may warn about
# something new, and that must not stop a plain `-DCMAKE_BUILD_TYPE=Release` build.
option(QUARNEL_WERROR "Treat compiler warnings in our code as errors" OFF)

add_library(quarnel_warnings INTERFACE)
target_compile_options(quarnel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers
  $<$<BOOL:${QUARNEL_WERROR}>:-Werror>)

# GCC 12's optimiser takes `"text" + std::string` for a huge or overlapping memcpy (GCC bugs
# 105329, 105545, 105651; fixed in 13) at -O2 and -O3 alone. Those three diagnostics are left
# out of GCC 12's optimised builds; the dev preset, with the same compiler, keeps them as errors.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quarnel_warnings INTERFACE
    $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-Wno-restrict -Wno-stringop-overflow -Wno-array-bounds>)
endif()
