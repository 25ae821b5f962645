# On Debian the library, its CMake package and nqx.pc go into
# lib/<multiarch triplet> (lib/x86_64-linux-gnu) under any prefix, as
# Debian's own packages are built: where its linker, pkg-config (also for
# cross-compiling) and find_package look. -DCMAKE_INSTALL_LIBDIR=lib chooses
# the plain layout.
if(EXISTS /etc/debian_version AND CMAKE_LIBRARY_ARCHITECTURE)
  get_property(libdir_type CACHE CMAKE_INSTALL_LIBDIR PROPERTY TYPE)
  # A "lib" of type PATH is the default of an earlier configure, not the
  # user's choice (a -D without a type is UNINITIALIZED): replaced once.
  if(NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR}
     OR (NOT NQX_MULTIARCH_LIBDIR_SET AND libdir_type STREQUAL "PATH" AND CMAKE_INSTALL_LIBDIR STREQUAL "lib"))
    set(CMAKE_INSTALL_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE} CACHE PATH "Object code libraries" FORCE)
  endif()
  set(NQX_MULTIARCH_LIBDIR_SET ON CACHE INTERNAL "")
endif()
