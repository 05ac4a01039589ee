/*
 * Hands the stay-on-top request unchanged to the platform's z-order routine.
 */
#include "Wintop.h"

#include "ZOrder.h"

void SetStayOnTop(WindowHandle Window, bool OnTop)
{
    Platform::SetWindowStaysOnTop(Window, OnTop);
}
