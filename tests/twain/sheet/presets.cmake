# The presets page in a property sheet and the preset editor, used through their controls on the
# virtual screen.
quarn_add_test(NAME twain_presets_tests
  SOURCES sheet/PresetsPageTest.cpp ScreenProbe.cpp
  LIBS quarn_twain_sheet quarn_twain_resources LABELS twain TIMEOUT 300)
# Not a test: scripts/screens-twain runs it for the page's and the editor's pictures.
add_executable(twain_presets_screens sheet/PresetsScreens.cpp)
target_link_libraries(twain_presets_screens PRIVATE quarn_twain_sheet quarn_twain_resources)
quarn_warnings(twain_presets_screens)
