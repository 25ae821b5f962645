# Part of the install: puts the package nqx, its compiled module and its
# metadata where the Python of the install prefix looks, and says where:
#   prefix /usr: lib/python3/dist-packages, as Debian's python3 has it;
#   any other: the first of lib/python3/dist-packages,
#   lib/python3.X/dist-packages (Debian's python3 for /usr/local) and
#   lib/python3.X/site-packages (a virtual environment, ~/.local, a Python
#   of its own) that the prefix's Python (its bin/python3, else the one the
#   module is built for) has on its path, else lib/python3.X/site-packages.
# NQX_PYTHON_SITE_DIR, when set, is the folder under the prefix. The console
# scripts of pyproject.toml go into bin/, each finding the package from there
# first. Set before: nqx_python (the interpreter), nqx_python_version (3.X),
# nqx_bindir, nqx_site_dir, nqx_module_file,
# nqx_package_source, nqx_dist_info, nqx_pyproject, nqx_dist_info_tool,
# nqx_scratch (a folder of the build tree), nqx_strip.
set(prefix "${CMAKE_INSTALL_PREFIX}")
set(interpreter "${nqx_python}")
if(prefix STREQUAL "/usr")
  set(interpreter /usr/bin/python3)
elseif(EXISTS "${prefix}/bin/python3")
  set(interpreter "${prefix}/bin/python3")
endif()

if(nqx_site_dir)
  set(site "${nqx_site_dir}")
elseif(prefix STREQUAL "/usr")
  set(site lib/python3/dist-packages)
else()
  set(site lib/python${nqx_python_version}/site-packages)
  execute_process(
    COMMAND "${interpreter}" -c "import os, sys
path = {os.path.normpath(p) for p in sys.path}
for site in sys.argv[2:]:
    if os.path.normpath(os.path.join(sys.argv[1], site)) in path:
        print(site)
        break"
      "${prefix}" lib/python3/dist-packages lib/python${nqx_python_version}/dist-packages
    OUTPUT_VARIABLE on_path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(on_path)
    set(site "${on_path}")
  endif()
endif()
set(site_dir "${prefix}/${site}")

file(INSTALL "${nqx_package_source}/" DESTINATION "${site_dir}/nqx"
     FILES_MATCHING PATTERN "*.py" PATTERN "*.pyi" PATTERN "py.typed" PATTERN "*.js" PATTERN "*.css"
     PATTERN "__pycache__" EXCLUDE)
file(INSTALL "${nqx_module_file}" DESTINATION "${site_dir}/nqx")
get_filename_component(module_name "${nqx_module_file}" NAME)
if(CMAKE_INSTALL_DO_STRIP AND nqx_strip)
  execute_process(COMMAND "${nqx_strip}" --strip-unneeded "$ENV{DESTDIR}${site_dir}/nqx/${module_name}")
endif()
file(INSTALL "${nqx_dist_info}" DESTINATION "${site_dir}")

file(RELATIVE_PATH package_from_command "${prefix}/${nqx_bindir}" "${site_dir}")
execute_process(COMMAND "${nqx_python}" "${nqx_dist_info_tool}" scripts "${nqx_pyproject}" "${interpreter}"
                        "${package_from_command}" "${nqx_scratch}/scripts" COMMAND_ERROR_IS_FATAL ANY)
file(GLOB scripts "${nqx_scratch}/scripts/*")
if(scripts)
  file(INSTALL ${scripts} DESTINATION "${prefix}/${nqx_bindir}" USE_SOURCE_PERMISSIONS)
endif()

if(NOT "$ENV{DESTDIR}" STREQUAL "")
  message(STATUS "Python module nqx: in ${site_dir}")
  return()
endif()
execute_process(COMMAND "${interpreter}" -c "import os, sys; sys.exit(os.path.normpath(sys.argv[1]) not in map(os.path.normpath, sys.path))"
                        "${site_dir}" RESULT_VARIABLE not_found ERROR_QUIET)
if(not_found EQUAL 0)
  message(STATUS "Python module nqx: in ${site_dir}, where ${interpreter} finds it")
else()
  message(STATUS "Python module nqx: in ${site_dir}, where ${interpreter} does not look: "
                 "PYTHONPATH=${site_dir} ${interpreter} finds it")
endif()
