# Third-party libraries: ZIP (libzip), XML (pugixml), zlib, and the crypto backend
# (OpenSSL libcrypto everywhere but Windows, which uses the system's CNG).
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
# Deflate for the output: the igzip engine of libisal where Debian provides it,
# zlib otherwise (the Windows build, or ZARVANE_ZLIB_DEFLATE=ON).
option(ZARVANE_ZLIB_DEFLATE "Compress the output with zlib instead of libisal" ${WIN32})
# ZARVANE_DEFLATE_SOURCE (in src/zip) and ZARVANE_DEFLATE_LIBS name the engine
# for every target that compiles the ZIP layer.
if(ZARVANE_ZLIB_DEFLATE)
  set(ZARVANE_DEFLATE_SOURCE deflate_piece_zlib.cpp)
  set(ZARVANE_DEFLATE_LIBS)
else()
  pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
  set(ZARVANE_DEFLATE_SOURCE deflate_piece_isal.cpp)
  set(ZARVANE_DEFLATE_LIBS PkgConfig::ISAL)
endif()
find_package(pugixml CONFIG REQUIRED)
if(NOT WIN32)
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
