# 32-bit Windows: the product build (the display vendor's library is 32-bit).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANTOREL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
# Test programs run through the 32-bit Wine under emulation, with the build tree's
# private prefix (scripts/setup-wine32.sh lays that Wine out).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine32-run)
set(VANTOREL_WINE_SESSION ${CMAKE_CURRENT_LIST_DIR}/../tests/wine/wine32-session)
