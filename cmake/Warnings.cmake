# Warnings for our own code, as errors. Third-party headers come in as SYSTEM includes and stay quiet.
add_library(quarnel_warnings INTERFACE)
target_compile_options(quarnel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wnon-virtual-dtor
  -Wold-style-cast -Woverloaded-virtual -Wimplicit-fallthrough -Wno-missing-field-initializers -Werror)
