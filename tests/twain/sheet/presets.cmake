# The presets page in a property sheet and the preset editor, used through their controls on the
# virtual screen.
quarn_add_test(NAME twain_presets_tests
  SOURCES sheet/PresetsPageTest.cpp ScreenProbe.cpp
  LIBS quarn_twain_sheet quarn_twain_resources LABELS twain TIMEOUT 300)
