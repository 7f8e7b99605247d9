# quarnel_embed(<target> <symbol> <file>)
# Compiles <file> into <target> as `extern const std::string_view quarnel::assets::<symbol>`,
# declared in the generated header quarnel/assets/<symbol>.hpp. The bytes are copied exactly,
# so the served page, icon and skill documents are the files in the source tree.
set(QUARNEL_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/EmbedFile.cmake")

function(quarnel_embed target symbol file)
  get_filename_component(abs "${file}" ABSOLUTE)
  set(out_dir "${CMAKE_BINARY_DIR}/generated/quarnel/assets")
  set(cpp "${out_dir}/${symbol}.cpp")
  set(hpp "${out_dir}/${symbol}.hpp")
  file(MAKE_DIRECTORY "${out_dir}")
  file(WRITE "${hpp}.tmp"
    "#pragma once\n#include <string_view>\nnamespace quarnel::assets {\nextern const std::string_view ${symbol};\n}\n")
  file(COPY_FILE "${hpp}.tmp" "${hpp}" ONLY_IF_DIFFERENT)
  add_custom_command(
    OUTPUT "${cpp}"
    COMMAND "${CMAKE_COMMAND}" -DINPUT=${abs} -DOUTPUT=${cpp} -DSYMBOL=${symbol} -P "${QUARNEL_EMBED_SCRIPT}"
    DEPENDS "${abs}" "${QUARNEL_EMBED_SCRIPT}"
    COMMENT "Embedding ${file}"
    VERBATIM)
  target_sources(${target} PRIVATE "${cpp}")
  # A string literal needs none of the precompiled headers.
  set_source_files_properties("${cpp}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated")
endfunction()
