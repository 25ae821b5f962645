# Writes a C++ source that holds a text file as a character array, so that the
# page's script and style are edited as files of their own and built into the
# program. Run as: cmake -DINPUT=page.js -DOUTPUT=page_js.cpp -DSYMBOL=page_script -P embed.cmake
#
# The text goes inside a <script> or <style> element of the page, which ends at
# the first "</": such a text would cut the element short.
file(READ "${INPUT}" text)
string(TOLOWER "${text}" lowered)
foreach(closing "</script" "</style")
  string(FIND "${lowered}" "${closing}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${INPUT} holds '${closing}', which would end its element in the page")
  endif()
endforeach()
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Sixteen bytes a line: '\x2f','\x2f', ... (char literals, so that bytes of
# UTF-8 beyond 0x7f fit a char)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REPEAT "'.x..'," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
  "// Made by embed.cmake from ${name}; edit that file, not this one.\n"
  "#include \"nqxdump/page/assets.h\"\n\n"
  "namespace nqxdump {\n\n"
  "extern const char ${SYMBOL}[] = {\n  ${bytes}0};\n\n"
  "}  // namespace nqxdump\n")
