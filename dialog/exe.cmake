# PS-X EXE reading and its selection: portable, built natively for the tests too.
target_sources(tollivan_portable PRIVATE
  psx_exe_file.cpp
  exe_selection.cpp
)

# The file-open dialog and the taking of dropped files; linked into the Windows program.
if(WIN32)
  set(TOLLIVAN_EXE_WIN32_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/exe_file_dialog.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/dropped_files.cpp
    PARENT_SCOPE
  )
endif()
