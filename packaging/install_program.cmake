# nqx_compress(<target> <file>): builds <file>.gz in the current binary
# directory, as Debian ships man pages and changelogs (gzip -9n: no name or
# time stamp inside, so the same file gives the same bytes).
function(nqx_compress target file)
  get_filename_component(name ${file} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${file} ${copy}
    COMMAND gzip -9nf ${copy}
    DEPENDS ${file}
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${copy}.gz)
endfunction()

# nqx_install_program(<target> MAN_PAGE <page> USAGE_OPTION <option> [LINK <name>]
#                     [COMPLETION <tool> COMPLETION_CASES <file>])
#
# Installs a program into bin/ and its man page (section 1, gzip-compressed as
# Debian ships them) into share/man/man1. LINK adds a second name for both,
# as symbolic links: `270tonqx` and `man 270tonqx` reach 270TONQX. The link is
# made in the build tree too, beside the program. With testing on, the man
# page gets a test that renders it and compares its options with the usage
# text that the program prints for USAGE_OPTION and with the README's section
# of the program. COMPLETION names the tool
# that writes the program's bash completion script (from its option table):
# the build runs it into completions/ and installs the script into
# share/bash-completion/completions under the program's names; with testing
# on, a test sources it and checks what it offers for the COMPLETION_CASES.
function(nqx_install_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "MAN_PAGE;LINK;USAGE_OPTION;COMPLETION;COMPLETION_CASES" "")
  set(page_source ${CMAKE_CURRENT_SOURCE_DIR}/${arg_MAN_PAGE})
  get_filename_component(page ${arg_MAN_PAGE} NAME)
  set(page_copy ${CMAKE_CURRENT_BINARY_DIR}/${page})
  nqx_compress(${target}_man_page ${page_source})

  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${page_copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  if(arg_LINK)
    set(page_link ${arg_LINK}.1)
    file(CREATE_LINK ${target} ${CMAKE_CURRENT_BINARY_DIR}/${arg_LINK} SYMBOLIC)
    file(CREATE_LINK ${page}.gz ${CMAKE_CURRENT_BINARY_DIR}/${page_link}.gz SYMBOLIC)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${arg_LINK} DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${page_link}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()

  if(arg_COMPLETION)
    set(completion_dir ${CMAKE_CURRENT_BINARY_DIR}/completions)
    set(completion ${completion_dir}/${target})
    file(MAKE_DIRECTORY ${completion_dir})
    add_custom_command(OUTPUT ${completion}
      COMMAND $<TARGET_FILE:${arg_COMPLETION}> ${completion} ${target} ${arg_LINK}
      DEPENDS ${arg_COMPLETION}
      COMMENT "Writing the bash completion of ${target}"
      VERBATIM)
    add_custom_target(${target}_completion ALL DEPENDS ${completion})
    set(completions_destination ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
    install(FILES ${completion} DESTINATION ${completions_destination})
    if(arg_LINK)
      file(CREATE_LINK ${target} ${completion_dir}/${arg_LINK} SYMBOLIC)
      install(FILES ${completion_dir}/${arg_LINK} DESTINATION ${completions_destination})
    endif()
    if(BUILD_TESTING AND arg_COMPLETION_CASES)
      add_test(NAME ${target}_completion
        COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/check_completion.sh ${completion}
          ${CMAKE_CURRENT_SOURCE_DIR}/${arg_COMPLETION_CASES})
    endif()
  endif()

  if(BUILD_TESTING)
    add_test(NAME ${target}_man_page
      COMMAND bash ${PROJECT_SOURCE_DIR}/packaging/tests/check_man_page.sh ${page_source} $<TARGET_FILE:${target}>
        ${arg_USAGE_OPTION} ${PROJECT_SOURCE_DIR}/README.md)
    set_tests_properties(${target}_man_page PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endfunction()
