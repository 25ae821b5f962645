# Hardened code, as Debian builds its packages (dpkg-buildflags with
# hardening=+all): position-independent executables, read-only relocations
# bound at start (RELRO with BIND_NOW), the strong stack protector, fortified
# calls of the C library (which need an optimized build: not in Debug) and
# format strings checked. On by default, off in the sanitizer (ASan, TSan) and
# fuzz builds, whose runtimes replace what fortified calls check.
set(nqx_hardening_default ON)
if(NQX_SANITIZE OR NQX_FUZZ OR NQX_TSAN)
  set(nqx_hardening_default OFF)
endif()
option(NQX_HARDENING "Build hardened as Debian's packages are (PIE, RELRO, BIND_NOW, stack protector, _FORTIFY_SOURCE=2)"
       ${nqx_hardening_default})

if(NQX_HARDENING)
  include(CheckPIESupported)
  check_pie_supported()  # with POSITION_INDEPENDENT_CODE, executables link with -pie
  add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security
                      "$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
