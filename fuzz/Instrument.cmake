# Instrumentation for the fuzz build: every library gets AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer's coverage hooks; only the fuzzer executables link libFuzzer's main
# (quarnel_fuzzer in fuzz/CMakeLists.txt).
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QUARNEL_FUZZ needs clang (the fuzz preset uses clang++-19)")
endif()
add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer
                    -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=address,undefined)
add_compile_definitions(_GLIBCXX_ASSERTIONS)
