# The scanning sheet with its custom-settings, info and language pages over a session of the
# tests' own (32-bit tree only, like the data source).
if(TARGET quarn_twain_ds)
  quarn_add_test(NAME twain_sheet_tests
    SOURCES sheet/SheetTest.cpp sheet/SheetTest.rc
    LIBS quarn_twain_sheet quarn_twain_ds quarn_twain_dialogs quarn_twain_resources LABELS twain TIMEOUT 300)
  # Not a test: scripts/screens-twain runs it for the sheet's pictures.
  add_executable(twain_sheet_screens sheet/Screens.cpp)
  target_link_libraries(twain_sheet_screens PRIVATE quarn_twain_sheet quarn_twain_ds quarn_twain_dialogs quarn_twain_resources)
  quarn_warnings(twain_sheet_screens)
endif()
