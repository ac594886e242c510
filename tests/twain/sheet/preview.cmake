# The preview window on the screen: geometry, the tracker, mouse frames, zoom and scroll, the
# paper-size menu, rendering per mode and the files it refuses, the readouts.
quarn_add_test(NAME twain_preview_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/PreviewTest.cpp ${CMAKE_CURRENT_LIST_DIR}/../ScreenProbe.cpp
  LIBS quarn_twain_sheet quarn_twain_resources LABELS twain TIMEOUT 300)
# The window cases move and confine the display's one pointer: none of them runs beside another
# program that does (lock "screen-pointer").
set(preview_serial ${CMAKE_CURRENT_BINARY_DIR}/twain_preview_tests_pointer.cmake)
file(WRITE ${preview_serial} "if(twain_preview_tests_TESTS)\n  set_tests_properties(\${twain_preview_tests_TESTS} PROPERTIES RESOURCE_LOCK screen-pointer)\nendif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${preview_serial})

# Not a test: scripts/screens-twain runs it for the preview's pictures.
add_executable(twain_preview_screens ${CMAKE_CURRENT_LIST_DIR}/PreviewScreens.cpp)
target_link_libraries(twain_preview_screens PRIVATE quarn_twain_sheet quarn_twain_resources)
target_include_directories(twain_preview_screens PRIVATE ${CMAKE_SOURCE_DIR})
quarn_warnings(twain_preview_screens)
