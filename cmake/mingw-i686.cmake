# 32-bit Windows: the product build (the display vendor's library is 32-bit).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VANTOREL_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
