# Script mode: checks what the SDK tests need before they run.
find_program(node_program node)
if(NOT node_program)
  message(FATAL_ERROR "MCP SDK tests: node is not installed (Debian package nodejs)")
endif()
if(NOT EXISTS "${SDK_TESTS_DIR}/node_modules/@modelcontextprotocol/sdk/package.json")
  message(FATAL_ERROR
    "MCP SDK tests: tests/mcp/sdk/node_modules is missing: run scripts/install-deps "
    "(it runs `npm ci` in tests/mcp/sdk)")
endif()
