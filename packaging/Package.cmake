# The Debian package, built by `cpack -G DEB` in the build directory (scripts/package does it from
# a clean release build): quarnel_<version>_<architecture>.deb with what the install rules put
# under the install prefix, which for a package is /usr.
set(CPACK_PACKAGE_NAME quarnel)
set(CPACK_PACKAGE_VENDOR "quarnel developers")
set(CPACK_PACKAGE_CONTACT "${QUARNEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Live Mouser Electronics search for people and AI coding assistants")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUARNEL_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
# Below the summary line: the long description, in lines short enough for a terminal.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "quarnel answers keyword and part-number searches of the Mouser Search API v2
with stock, price breaks, lifecycle, RoHS, links and attributes in one compact
JSON record. It runs as a backend service that keeps the API key on the server
(quarnel.service), as one-shot commands, and as a local web app.")
# The libraries come from dpkg-shlibdeps. Beyond them: the US Central day of the quota needs the
# time zone data, and HTTPS to Mouser needs the certificate authorities.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "ca-certificates, tzdata")

# The example settings file is a configuration file: dpkg keeps an administrator's edits of it.
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/deb/conffiles.in" "${generated}/conffiles" @ONLY)
set(deb "${CMAKE_CURRENT_SOURCE_DIR}/deb")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    "${generated}/conffiles;${deb}/postinst;${deb}/prerm;${deb}/postrm")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# A package that installs into /usr/local would be out of place; cpack says so and stops.
set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_CURRENT_SOURCE_DIR}/CPackChecks.cmake")

include(CPack)
