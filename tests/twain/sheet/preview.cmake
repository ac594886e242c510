# The preview window on the screen: geometry, the tracker, mouse frames, zoom and scroll, the
# paper-size menu, rendering per mode and the files it refuses, the readouts.
quarn_add_test(NAME twain_preview_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreviewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/../ScreenProbe.cpp
  LIBS quarn_twain_sheet quarn_twain_resources LABELS twain TIMEOUT 300)
# The window cases move and confine the display's one pointer: none of them runs beside another
# program that does (lock "screen-pointer").
quarn_lock_tests(twain_preview_tests screen-pointer quarn_preview_file)

# Not a test: scripts/screens-twain runs it for the preview's pictures.
add_executable(twain_preview_screens ${CMAKE_CURRENT_LIST_DIR}/PreviewScreens.cpp)
target_link_libraries(twain_preview_screens PRIVATE quarn_twain_sheet quarn_twain_resources)
target_include_directories(twain_preview_screens PRIVATE ${CMAKE_SOURCE_DIR})
quarn_warnings(twain_preview_screens)
