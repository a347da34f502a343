# Third-party libraries: ZIP (libzip), XML (pugixml), zlib, Deflate (ISA-L's
# igzip), and the crypto backend (OpenSSL libcrypto everywhere but Windows, which
# uses nettle for AES, SHA-1, SHA-512 and HMAC and the system's CNG for random
# bytes).
if(WIN32)
  set(ZLIB_USE_STATIC_LIBS ON)
endif()
find_package(ZLIB REQUIRED)
# Debian's libzip CMake package names tools (zipcmp, ...) that live in other
# packages, so pkg-config comes first; the CMake package serves elsewhere.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND AND NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(LIBZIP IMPORTED_TARGET libzip)
endif()
if(TARGET PkgConfig::LIBZIP)
  add_library(zarvane_libzip INTERFACE)
  target_link_libraries(zarvane_libzip INTERFACE PkgConfig::LIBZIP)
else()
  find_package(libzip CONFIG REQUIRED)
  add_library(zarvane_libzip INTERFACE)
  target_link_libraries(zarvane_libzip INTERFACE libzip::zip)
endif()
# Deflate for the output: the igzip engine of ISA-L (libisal), or zlib with
# ZARVANE_ZLIB_DEFLATE=ON.
option(ZARVANE_ZLIB_DEFLATE "Compress the output with zlib instead of libisal" OFF)
# ZARVANE_DEFLATE_SOURCE (in src/zip) and ZARVANE_DEFLATE_LIBS name the engine
# for every target that compiles the ZIP layer.
if(ZARVANE_ZLIB_DEFLATE)
  set(ZARVANE_DEFLATE_SOURCE deflate_piece_zlib.cpp)
  set(ZARVANE_DEFLATE_LIBS)
elseif(WIN32)
  # Built statically into the MinGW prefix by scripts/windows-deps.sh (vcpkg's
  # isal port natively); headers under isa-l/.
  find_path(ISAL_INCLUDE_DIR isa-l/igzip_lib.h REQUIRED)
  find_library(ISAL_LIBRARY NAMES isal isa-l_static isa-l REQUIRED)
  add_library(zarvane_isal INTERFACE)
  target_include_directories(zarvane_isal INTERFACE ${ISAL_INCLUDE_DIR})
  target_link_libraries(zarvane_isal INTERFACE ${ISAL_LIBRARY})
  set(ZARVANE_DEFLATE_SOURCE deflate_piece_isal.cpp)
  set(ZARVANE_DEFLATE_LIBS zarvane_isal)
else()
  pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
  set(ZARVANE_DEFLATE_SOURCE deflate_piece_isal.cpp)
  set(ZARVANE_DEFLATE_LIBS PkgConfig::ISAL)
endif()
find_package(pugixml CONFIG REQUIRED)
if(WIN32)
  # AES, SHA-1, SHA-512 and HMAC: nettle, static, from the same prefix
  # (vcpkg's nettle port natively).
  find_path(NETTLE_INCLUDE_DIR nettle/sha1.h REQUIRED)
  find_library(NETTLE_LIBRARY NAMES nettle REQUIRED)
  add_library(zarvane_nettle INTERFACE)
  target_include_directories(zarvane_nettle INTERFACE ${NETTLE_INCLUDE_DIR})
  target_link_libraries(zarvane_nettle INTERFACE ${NETTLE_LIBRARY})
else()
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
endif()
find_package(Threads REQUIRED)

if(TARGET pugixml::pugixml)
  set(ZARVANE_PUGIXML pugixml::pugixml)
elseif(TARGET pugixml::static)
  set(ZARVANE_PUGIXML pugixml::static)
else()
  set(ZARVANE_PUGIXML pugixml)
endif()
