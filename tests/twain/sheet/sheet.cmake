# The scanning sheet with its custom-settings, info and language pages over a session of the
# tests' own (32-bit tree only, like the data source).
if(TARGET quarn_twain_ds)
  quarn_add_test(NAME twain_sheet_tests
    SOURCES sheet/SheetTest.cpp sheet/SheetTest.rc
    LIBS quarn_twain_sheet quarn_twain_ds quarn_twain_dialogs quarn_twain_resources LABELS twain TIMEOUT 300)
  # The preview scans write the user's one preview file, which the preview cases read too.
  quarn_lock_tests(twain_sheet_tests quarn_preview_file screen-pointer)
  # Not a test: scripts/screens-twain runs it for the sheet's pictures.
  add_executable(twain_sheet_screens sheet/Screens.cpp)
  target_link_libraries(twain_sheet_screens PRIVATE quarn_twain_sheet quarn_twain_ds quarn_twain_dialogs quarn_twain_resources)
  quarn_warnings(twain_sheet_screens)
endif()

# The sheet through Wine's source manager, pressed in the test application's process, against the
# simulated scanner (the cases fail when it is not running).
if(TARGET QuarnDS AND TARGET quarnsim_control)
  quarn_add_test(NAME twain_sheet_dsm_tests
    SOURCES sheet/SheetThroughSourceManagerTest.cpp
    LIBS quarnsim_control comctl32 shell32 LABELS twain sim TIMEOUT 300)
  add_dependencies(twain_sheet_dsm_tests QuarnDS twainapp QUARNLLD)
  quarn_lock_tests(twain_sheet_dsm_tests quarnsim quarn_preview_file screen-pointer)
endif()
