// The two terminal-services entry points the minidriver binds, recording the message a user
// would see and answering as the test says.
#include <windows.h>

#include <cstring>

namespace {
// These globals are shared by all the calls below without a lock, so configuring, sending and
// reading back must follow one another.
DWORD g_session = 1;
BOOL g_succeeds = TRUE;
DWORD g_answer = IDOK;
char g_text[256];
char g_caption[256];
DWORD g_numbers[8];
}  // namespace

extern "C" {

// Clearing the record also resets the call count, so each configured case counts from 0.
void WINAPI FakeWtsConfigure(DWORD session, BOOL succeeds, DWORD answer)
{
    g_session = session;
    g_succeeds = succeeds;
    g_answer = answer;
    std::memset(g_text, 0, sizeof g_text);
    std::memset(g_caption, 0, sizeof g_caption);
    std::memset(g_numbers, 0, sizeof g_numbers);
}

// Whole arrays are copied whatever the text length, so the caller must provide 256 bytes for each
// string and eight DWORDs.
void WINAPI FakeWtsSeen(char* text, char* caption, DWORD* numbers)
{
    std::memcpy(text, g_text, sizeof g_text);
    std::memcpy(caption, g_caption, sizeof g_caption);
    std::memcpy(numbers, g_numbers, sizeof g_numbers);
}

DWORD WINAPI FakeActiveConsoleSessionId()
{
    return g_session;
}

BOOL WINAPI FakeSendMessageA(HANDLE server, DWORD session, LPSTR title, DWORD titleLength,
                                                  LPSTR message, DWORD messageLength, DWORD style, DWORD timeout,
                                                  DWORD* response, BOOL wait)
{
    // Slot 0 adds up the calls; the other slots keep only the latest one.
    ++g_numbers[0];
    g_numbers[1] = session;
    g_numbers[2] = titleLength;
    g_numbers[3] = messageLength;
    g_numbers[4] = style;
    g_numbers[5] = timeout;
    g_numbers[6] = DWORD(wait);
    g_numbers[7] = server == nullptr ? 1 : 0;
    // At most 255 bytes are copied, so a length of 300 is cut to 255 and the last byte stays zero.
    std::memcpy(g_caption, title, titleLength < sizeof g_caption ? titleLength : sizeof g_caption - 1);
    std::memcpy(g_text, message, messageLength < sizeof g_text ? messageLength : sizeof g_text - 1);
    // A failing send has already been recorded, but leaves response unwritten.
    if (!g_succeeds)
        return FALSE;
    *response = g_answer;
    return TRUE;
}

}  // extern "C"
