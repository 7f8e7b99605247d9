# Script mode: checks what the browser tests need before they run.
find_program(node_program node)
if(NOT node_program)
  message(FATAL_ERROR "browser tests: node is not installed (Debian package nodejs)")
endif()
if(NOT EXISTS "/usr/bin/chromium")
  message(FATAL_ERROR "browser tests: /usr/bin/chromium is missing: run scripts/install-deps")
endif()
if(NOT EXISTS "${BROWSER_TESTS_DIR}/node_modules/playwright-core/package.json")
  message(FATAL_ERROR
    "browser tests: tests/browser/node_modules is missing: run scripts/install-deps "
    "(it runs `npm ci` in tests/browser)")
endif()
