# 64-bit Windows: the same code, built to run (and be tested) under 64-bit Wine.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VANTOREL_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Test programs run through Wine with the build tree's private prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine-run)
set(VANTOREL_WINE_SESSION ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine-session)
