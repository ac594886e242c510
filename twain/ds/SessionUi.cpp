#include "twain/ds/SessionUi.h"

namespace quarn::twain {

void WindowlessUi::Message(HWND, const std::string& text, UINT)
{
    OutputDebugStringA(("Quarn: " + text + "\n").c_str());
}

}  // namespace quarn::twain
