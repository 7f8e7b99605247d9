# Script mode: writes OUTPUT, a C++ file defining quarnel::assets::SYMBOL with the bytes of INPUT.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
# Break the initializer into lines so compilers and editors stay happy with large files.
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
"#include <string_view>\n"
"namespace quarnel::assets {\n"
"namespace {\n"
"constexpr char data[] = {\n${bytes}'\\0'};\n"
"}\n"
"extern const std::string_view ${SYMBOL};\n"
"const std::string_view ${SYMBOL}{data, ${size}};\n"
"}\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
