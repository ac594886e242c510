# The preview window on the screen: geometry, the tracker, mouse frames, zoom and scroll, the
# paper-size menu, rendering per mode and the files it refuses, the readouts.
quarn_add_test(NAME twain_preview_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreviewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/../ScreenProbe.cpp
  LIBS quarn_twain_sheet quarn_twain_resources LABELS twain TIMEOUT 300)
