// Exit codes of quarn_os_helper, shared with the tests that start it.
#pragma once

enum OsHelperCode : int {
    kHelperOk = 0,
    kHelperLockFailedBase = 10,  // + (-lock result): 11 time-out, 13 no handle, 14 failure
    kHelperUnlockFailed = 20,
    kHelperCreateFailed = 30,
    kHelperNoEvent = 31,
    kHelperUsage = 32,
};
