// quarn_os_helper <command> ...: the other process of the named-mutex tests. The exit code is
// the answer (see OsHelperCodes.h).
//   hold <mutex> <global 0|1> <ready event> <release event>: lock, signal ready, wait for
//        release (at most 10 s), unlock
//   die  <mutex> <global 0|1> <ready event>: lock, signal ready, exit without unlocking
//   try  <mutex> <global 0|1> <ms>: lock with that wait, then unlock
//   version: exit with OSGetVersionCode()
#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "core/os/OSMutex.h"
#include "core/platform/Platform.h"
#include "tests/helpers/OsHelperCodes.h"

namespace {

HANDLE OpenTestEvent(const char* name)
{
    return OpenEventA(SYNCHRONIZE | EVENT_MODIFY_STATE, FALSE, name);
}

int LockFailure(int32_t result)
{
    return kHelperLockFailedBase - result;  // -1 -> 11, -3 -> 13, -4 -> 14
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && strcmp(argv[1], "version") == 0)
        return OSGetVersionCode();
    if (argc < 5)
        return kHelperUsage;

    const char* command = argv[1];
    const char* name = argv[2];
    const bool global = strcmp(argv[3], "1") == 0;
    OSMutex mutex;
    if (!mutex.Create(name, global))
        return kHelperCreateFailed;

    if (strcmp(command, "try") == 0) {
        const int32_t result = mutex.Lock(atoi(argv[4]));
        if (result != 0)
            return LockFailure(result);
        return mutex.Unlock() ? kHelperOk : kHelperUnlockFailed;
    }

    HANDLE ready = OpenTestEvent(argv[4]);
    if (ready == nullptr)
        return kHelperNoEvent;
    const int32_t result = mutex.Lock(0);
    if (result != 0)
        return LockFailure(result);

    if (strcmp(command, "die") == 0) {
        SetEvent(ready);
        ExitProcess(kHelperOk);  // the mutex is abandoned, not released
    }
    if (strcmp(command, "hold") == 0 && argc >= 6) {
        HANDLE release = OpenTestEvent(argv[5]);
        if (release == nullptr)
            return kHelperNoEvent;
        SetEvent(ready);
        WaitForSingleObject(release, 10000);
        return mutex.Unlock() ? kHelperOk : kHelperUnlockFailed;
    }
    return kHelperUsage;
}
