# Turns the default configuration (UTF-8 master, any line ends) into the bytes
# the program carries: code page 936 text with CR LF line ends. Writes
#   default_config.ini    the bytes themselves (the Windows resource's file)
#   default_config.rc     resource type "INI", id 204, naming that file
#   default_config_data.h the same bytes as an array (native build)
# Usage: cmake -DINPUT=<master> -DOUTPUT_DIR=<dir> -P embed_default_config.cmake
file(READ "${INPUT}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT_DIR}/default_config.utf8" "${text}")
execute_process(
  COMMAND iconv -f UTF-8 -t CP936 -o "${OUTPUT_DIR}/default_config.ini"
          "${OUTPUT_DIR}/default_config.utf8"
  RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "iconv could not convert ${INPUT} to code page 936")
endif()

file(WRITE "${OUTPUT_DIR}/default_config.rc" "204 INI \"${OUTPUT_DIR}/default_config.ini\"\n")

file(READ "${OUTPUT_DIR}/default_config.ini" hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n    "
       bytes "${bytes}")
file(WRITE "${OUTPUT_DIR}/default_config_data.h"
  "// Generated from app/default_config.ini by app/embed_default_config.cmake.\n"
  "#pragma once\n"
  "static const unsigned char kDefaultConfigBytes[] = {\n    ${bytes}\n};\n")
