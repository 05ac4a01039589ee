#include "Wintop.h"

void SetStayOnTop(WindowHandle Window, bool OnTop)
{
    (void)Window;
    (void)OnTop;
}
