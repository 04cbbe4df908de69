cmake_minimum_required(VERSION 3.25)
# cmake -DSOURCE_DIR=<src> -P CheckLayoutIncludes.cmake
# The folders are floors and an include runs only downwards:
#
#   platform <- wire <- session, data, timekeeping (the core) <- toolkit <- windows <- app
#                                                  <- cli
#
# Each folder names the folders it may include from (itself included); any other include of a
# folder of src/ fails, with the file and the line.
set(core platform wire session data timekeeping)
set(allowed_platform platform)
set(allowed_wire platform wire)
set(allowed_session ${core})
set(allowed_data ${core})
set(allowed_timekeeping ${core})
set(allowed_cli ${core} cli)
set(allowed_toolkit ${core} toolkit)
set(allowed_windows ${core} toolkit windows)
set(allowed_app ${core} toolkit windows app)

file(GLOB folders LIST_DIRECTORIES true RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*")
set(violations "")
foreach(folder IN LISTS folders)
  if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}")
    continue()
  endif()
  if(NOT DEFINED allowed_${folder})
    string(APPEND violations "\n  src/${folder}: a folder without a place in the order (add it here)")
    continue()
  endif()
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z]+/")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([a-z]+)/.*" "\\1" target "${line}")
      if(NOT IS_DIRECTORY "${SOURCE_DIR}/${target}")
        continue() # a library's own folder, such as openssl/
      endif()
      if(NOT target IN_LIST allowed_${folder})
        file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
        string(APPEND violations "\n  src/${shown}: ${line} (src/${folder} is below src/${target})")
      endif()
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "Includes that run up the layout:${violations}")
endif()
