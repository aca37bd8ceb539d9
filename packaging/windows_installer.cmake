# The Windows installer (NSIS, through CPack; see cpack_settings.cmake) adds a Start menu folder with the
# window and a command prompt that has mv61q-cli on its PATH (mv61q-prompt.cmd, installed beside it).
install(PROGRAMS ${CMAKE_CURRENT_SOURCE_DIR}/windows/mv61q-prompt.cmd DESTINATION ${CMAKE_INSTALL_BINDIR})
