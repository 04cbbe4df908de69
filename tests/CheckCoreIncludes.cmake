# cmake -DSOURCE_DIR=<src> -P CheckCoreIncludes.cmake
# Dependencies run one way: the core folders (wire, platform, session, data) and the command-line
# front end include nothing from the application shell or the windows.
set(core_folders wire platform session data cli)
set(violations "")
foreach(folder IN LISTS core_folders)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](app|windows)/")
    foreach(line IN LISTS lines)
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
      string(APPEND violations "\n  src/${shown}: ${line}")
    endforeach()
  endforeach()
endforeach()
if(violations)
  message(FATAL_ERROR "The core includes from src/app or src/windows:${violations}")
endif()
